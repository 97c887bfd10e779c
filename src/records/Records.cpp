#include "Records.h"

int pickRow(const QList<ListRow> &rows, const QSet<int> &usedLines, const QString &identity)
{
    if (!identity.isEmpty())
        for (const ListRow &r : rows)
            if (r.identity == identity)
                return r.line;
    for (const ListRow &r : rows)
        if (r.identity.isEmpty() && !usedLines.contains(r.line))
            return r.line;
    return -1;
}

int changedRow(const QHash<int, QString> &taken, const QList<ListRow> &rows)
{
    QHash<int, QString> now;
    for (const ListRow &r : rows)
        now.insert(r.line, r.hash);
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        if (now.value(it.key()) != it.value())
            return it.key();
    return 0;
}
