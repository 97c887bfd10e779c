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
