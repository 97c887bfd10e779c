/*
 * Keeps account of which rows of a list are taken, so that the next free one is found without
 * walking the list each time, and supplies what record stores inherit for paging. fit() settles
 * the rows first, because flags, counts and cursors go by position in them. derive() rebuilds
 * these from the known takes; taken() and givenBack() then adjust them one line at a time.
 */
#include "Records.h"

#include <algorithm>

namespace {
// Equal texts; the same shared text is not compared character by character.
bool sameText(const QString &a, const QString &b)
{
    return (a.size() == b.size() && a.constData() == b.constData()) || a == b;
}
} // namespace

bool TakenRows::fit(const QList<ListRow> &rows, bool *named)
{
    // m_rows shares the data of the list it was set from and keeps it alive, so an equal address
    // and size mean the same rows.
    if (rows.constData() == m_rows.constData() && rows.size() == m_rows.size()) {
        *named = m_anyNamed;
        return true;
    }
    bool same = rows.size() == m_rows.size(), anyNamed = false;
    for (qsizetype i = 0; same && i < rows.size(); ++i) {
        const ListRow &a = rows.at(i), &b = m_rows.at(i);
        // A row given without an identity matches whatever identity is kept: a call that leaves
        // them all out causes no rebuild and gets *named false.
        same = a.line == b.line && sameText(a.hash, b.hash) && (a.identity.isEmpty() || sameText(a.identity, b.identity));
        anyNamed = anyNamed || !a.identity.isEmpty();
    }
    if (!same) {
        m_rows = rows;
        derive();
        anyNamed = m_anyNamed;
    }
    *named = anyNamed;
    return same;
}

void TakenRows::derive()
{
    m_named.clear();
    m_anyNamed = false;
    for (const ListRow &r : m_rows)
        if (!r.identity.isEmpty()) {
            m_anyNamed = true;
            // Of several rows with one identity, the first in the list counts.
            if (!m_named.contains(r.identity))
                m_named.insert(r.identity, r.line);
        }
    m_takenAt.assign(size_t(m_rows.size()), 0);
    m_takenHere = 0;
    m_changed.clear();
    for (auto it = m_taken.cbegin(); it != m_taken.cend(); ++it) {
        const int at = position(it.key());
        if (at >= 0) {
            m_takenAt[size_t(at)] = 1;
            ++m_takenHere;
        }
        if (at < 0 || m_rows.at(at).hash != it.value().hash)
            m_changed.insert(it.key());
    }
    m_cursor[0] = m_cursor[1] = 0;
}

int TakenRows::position(int line) const
{
    // The binary search relies on the lines rising.
    const auto it = std::lower_bound(m_rows.cbegin(), m_rows.cend(), line,
                                     [](const ListRow &r, int l) { return r.line < l; });
    return it != m_rows.cend() && it->line == line ? int(it - m_rows.cbegin()) : -1;
}

void TakenRows::taken(int line, const QString &hash, const QString &taker)
{
    auto it = m_taken.find(line);
    const int at = position(line);
    if (it == m_taken.end()) {
        m_taken.insert(line, {hash, taker});
        if (at >= 0) {
            m_takenAt[size_t(at)] = 1;
            ++m_takenHere;
        }
    } else {
        if (m_takerLine.value(it->taker) == line)
            m_takerLine.remove(it->taker);
        *it = {hash, taker};
    }
    if (!taker.isEmpty())
        m_takerLine.insert(taker, line);
    if (at < 0 || m_rows.at(at).hash != hash)
        m_changed.insert(line);
    else
        m_changed.erase(line);
}

void TakenRows::givenBack(int line)
{
    const auto it = m_taken.find(line);
    if (it == m_taken.end())
        return;
    if (m_takerLine.value(it->taker) == line)
        m_takerLine.remove(it->taker);
    m_taken.erase(it);
    m_changed.erase(line);
    const int at = position(line);
    if (at >= 0) {
        m_takenAt[size_t(at)] = 0;
        --m_takenHere;
        // A freed row before the cursor would not be seen again: with the cursor at 7 and position
        // 2 freed, the search resumes at 2.
        m_cursor[0] = qMin(m_cursor[0], at);
        m_cursor[1] = qMin(m_cursor[1], at);
    }
}

void TakenRows::forget()
{
    m_taken.clear();
    m_takerLine.clear();
    derive();
}

int TakenRows::firstFree(bool named)
{
    // Rows before the cursor are taken (or name a unit): every row is passed
    // once, whatever the length of the list, until one is given back.
    int &at = m_cursor[named ? 1 : 0];
    while (at < m_rows.size() && (m_takenAt[size_t(at)] || (named && !m_rows.at(at).identity.isEmpty())))
        ++at;
    return at < m_rows.size() ? m_rows.at(at).line : 0;
}

bool Records::historyPage(const HistoryFilter &filter, const QString &after, int count, QList<BenchRecord> *out,
                          QString *next, QString *why)
{
    // Records that cannot page give every record at once.
    Q_UNUSED(count)
    next->clear();
    // The first page held everything, so a page after any key is empty, and the cleared *next ends
    // the reading.
    if (!after.isEmpty()) {
        out->clear();
        return true;
    }
    return history(filter, out, why);
}

int Records::pageSize()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("DTU_HISTORY_PAGE", &ok);
    return ok && n > 0 ? n : 1000;
}
