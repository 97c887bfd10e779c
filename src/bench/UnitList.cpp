#include "UnitList.h"
#include "DeviceText.h"
#include "Numbering.h"
#include "Profile.h"
#include "ValueChecks.h"
#include "TextCodec.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QFile>
#include <QSet>

namespace {

const QString kIdentity = QStringLiteral("Identity");

// The file's text, decoded as every hand-written text file of the tool is.
// Line ends are pieces of ASCII in both encodings, so the decoder sees the
// file's own lines.
QString decodeFile(QByteArray bytes)
{
    // A byte order mark left in place could become part of the first header name, which would then
    // match no key.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QList<QByteArray> lines, ends;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype end = pos;
        while (end < bytes.size() && bytes.at(end) != '\n' && bytes.at(end) != '\r')
            ++end;
        lines << bytes.mid(pos, end - pos);
        // The length of the line end: 2 for CR LF, 1 for a lone CR or LF, 0 at the end of the
        // file. The ends are put back unchanged after decoding, so the parser counts the same
        // lines as the file has.
        const qsizetype eol = end + 1 < bytes.size() && bytes.at(end) == '\r' && bytes.at(end + 1) == '\n' ? 2
                              : end < bytes.size()                                                      ? 1
                                                                                                        : 0;
        ends << bytes.mid(end, eol);
        pos = end + eol;
    }
    const FileTextDecoder decoder(lines);
    QString text;
    for (int i = 0; i < lines.size(); ++i)
        text += decoder.decodeLine(lines.at(i)) + QString::fromLatin1(ends.at(i));
    return text;
}

// The separator: whichever of comma and semicolon the header row (the first
// line that holds anything) has more of outside quotes; a comma on a tie.
// Profile keys hold neither, so a well-formed header holds only one of them.
QChar headerDelimiter(const QString &text)
{
    int commas = 0, semicolons = 0;
    bool quoted = false, started = false;
    for (const QChar c : text) {
        // A doubled quote flips the state twice and so changes nothing. "Identity;Port1" counts
        // one semicolon and no comma, and gives the semicolon.
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'\n' || c == u'\r') {
            if (started)
                break;
        } else if (c == u',')
            ++commas;
        else if (c == u';')
            ++semicolons;
        // Lines of nothing but white space before the header do not start it. An opening quote
        // does, so a line break inside a quoted name cannot end the count early.
        started = started || !c.isSpace();
    }
    return semicolons > commas ? u';' : u',';
}

// cells and cellLines run in parallel. A quoted cell may span lines, so cells of one record can
// begin on different lines; line is that of the first.
struct Record {
    int line = 0;
    QStringList cells;
    QList<int> cellLines;
    bool broken = false;   // a quoting fault: its cells are not what was meant
};

// A fault with its sort key; only f is handed to the caller.
struct Fault {
    UnitListFault f;
    int order = -1;   // column index within the line, -1 for the whole line
};

// Walks the text once, one character at a time, in or out of quotes. The record "a ""b""",5 gives
// the two cells a "b" and 5. Cells are not trimmed, and faults are appended while parsing goes on,
// so one bad row does not hide those after it.
QList<Record> parseCsv(const QString &text, QChar delimiter, QList<Fault> *faults)
{
    QList<Record> records;
    Record rec;
    QString cell;
    int line = 1, cellLine = 1;
    bool quoted = false, wasQuoted = false, strayReported = false;
    auto endCell = [&] {
        rec.cells << cell;
        rec.cellLines << cellLine;
        cell.clear();
        wasQuoted = strayReported = false;
        cellLine = line;
    };
    auto endRecord = [&] {
        endCell();
        rec.line = rec.cellLines.first();
        records << rec;
        rec = Record();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool lineEnd = c == u'\n' || c == u'\r';
        // CR LF is taken as one line end: the LF is skipped while c stays the CR.
        if (lineEnd && i + 1 < text.size() && c == u'\r' && text.at(i + 1) == u'\n')
            ++i;
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                cell += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += lineEnd ? QChar(u'\n') : c;
            }
            // Breaks inside quotes count too, otherwise every later fault would name a line too
            // early in the file.
            line += lineEnd;
            continue;
        }
        if (c == delimiter) {
            endCell();
        } else if (lineEnd) {
            endRecord();
            // Set again here because endCell() has just stored the line that is now over.
            cellLine = ++line;
        } else if (c == u'"' && cell.isEmpty() && !wasQuoted) {
            // A quote opens a quoted cell only as its first character; in a"b it is ordinary text.
            quoted = wasQuoted = true;
        } else {
            // Even a space between the closing quote and the separator counts as stray text. It is
            // reported once per cell, however long it is.
            if (wasQuoted && !strayReported) {
                faults->append({{line, QString(), QStringLiteral("text after a closing quote")}, -1});
                rec.broken = strayReported = true;
            }
            cell += c;
        }
    }
    // An unclosed quote has swallowed the rest of the file, so the line where its cell began is
    // reported, not the last one.
    if (quoted) {
        faults->append({{cellLine, QString(), QStringLiteral("a quote that is not closed")}, -1});
        rec.broken = true;
    }
    // Closes a last line that has no line end. wasQuoted is needed for a file ending in an empty
    // quoted cell, which leaves no text behind; after a final line end all three are false and no
    // extra record appears.
    if (!cell.isEmpty() || !rec.cells.isEmpty() || wasQuoted)
        endRecord();
    return records;
}

// A row of bare separators is blank too, as is a list without cells.
bool isBlank(const QStringList &cells)
{
    return std::all_of(cells.cbegin(), cells.cend(), [](const QString &c) { return c.trimmed().isEmpty(); });
}

// The columns that set a profile key: the first of each key's name.
QList<int> keyColumns(const QStringList &columns)
{
    QSet<QString> keys, seen;
    for (const QString &k : profileKeys())
        keys << k.toCaseFolded();
    QList<int> out;
    for (int i = 0; i < columns.size(); ++i) {
        const QString folded = columns.at(i).toCaseFolded();
        // Identity and unknown names are passed over. With a repeated key only the first column
        // counts, so a later value list holds each key at most once.
        if (keys.contains(folded) && !seen.contains(folded))
            out << i;
        seen << folded;
    }
    return out;
}

// What one cell contributes to a trial; index says which slot of ProfileValues it replaces.
struct Value {
    int column = -1;
    QString key;
    int index = -1;   // of the key, in profileKeys()
    QString text;     // the cell, or its pattern filled
};

// The values that a row's cells set (columns: keyColumns()). A cell that can
// set none (a line break, which no profile line holds; a pattern that is
// none) is a fault.
QList<Value> rowValues(const UnitList &list, int row, const QList<int> &columns,
                       const std::function<QString(const QString &)> &fill, QList<Fault> *faults)
{
    const UnitList::Row &r = list.rows.at(row);
    QList<Value> values;
    for (int c : columns) {
        const QString &cell = r.cells.at(c);
        const int line = r.cellLines.value(c, r.line);
        auto fault = [&](const QString &problem) { faults->append({{line, list.columns.at(c), problem}, c}); };
        // A blank cell means "as in the base", so it cannot be used to empty a setting.
        if (cell.trimmed().isEmpty())
            continue;
        if (cell.contains(u'\n') || cell.contains(u'\r')) {
            fault(QStringLiteral("a line break in the value"));
            continue;
        }
        Value v{c, list.columns.at(c), profileKeyIndex(list.columns.at(c)), cell};
        // A continue inside this switch goes on to the next column, so a faulty pattern never
        // reaches fill and adds no value.
        if (isPatternCell(cell)) {
            switch (patternProblem(cell)) {
            case PatternProblem::None: break;
            case PatternProblem::NoPlaceholder:
                fault(QStringLiteral("%1 is not a numbering pattern ({n} or {n:W})").arg(cell));
                continue;
            case PatternProblem::BadWidth:
                fault(QStringLiteral("%1: the width of {n:W} is 1 to 18").arg(cell));
                continue;
            }
            v.text = fill(cell);
            if (v.text.isEmpty()) {
                fault(QStringLiteral("the pattern %1 gave no value").arg(cell));
                continue;
            }
        }
        values << v;
    }
    return values;
}

// The base with the values laid over it, each read as its profile line
// would be, and checked as a profile is. *at: the value whose key is at
// fault, -1 when none is (a fault of another key).
ProfileError readLaid(const LaidValues &base, const QList<Value> &values, DeviceSettings *out, int *at)
{
    LaidValues laid = base;
    for (const Value &v : values)
        laid.set(v.index, profileLineValue(v.text));
    const ProfileError e = laid.firstFault();
    *out = laid.settings();
    *at = -1;
    for (int i = 0; i < values.size() && e; ++i)
        if (values.at(i).key.compare(e.key, Qt::CaseInsensitive) == 0)
            *at = i;
    return e;
}

// The value that brings about a fault not of its own key (DevIDHex=1 with
// the base's DevID; APN Index=2 with no APN): the first whose absence ends it.
int culprit(const LaidValues &base, const QList<Value> &values, const ProfileError &e)
{
    for (int i = 0; i < values.size(); ++i) {
        QList<Value> others = values;
        others.removeAt(i);
        DeviceSettings s;
        int at = -1;
        const ProfileError without = readLaid(base, others, &s, &at);
        if (without.kind != e.kind || without.key != e.key)
            return i;
    }
    return -1;
}

// The report names the column already, so the key is mentioned only when the fault lies with
// another key. For a pattern cell the pattern is added, because the faulty value is not what the
// user finds in the cell.
QString valueProblem(const UnitList &list, int row, const Value &v, const ProfileError &e, const QString &withNumber)
{
    QString problem = e.kind == ProfileError::ZeroByte ? QStringLiteral("a zero byte in the value")
                                                       : describeFault(e, v.key.compare(e.key, Qt::CaseInsensitive) != 0);
    const QString &cell = list.rows.at(row).cells.at(v.column);
    if (isPatternCell(cell))
        problem += QStringLiteral(" (the pattern %1%2)").arg(cell, withNumber);
    return problem;
}

Fault valueFault(const UnitList &list, int row, const Value &v, const QString &problem)
{
    const UnitList::Row &r = list.rows.at(row);
    return {{r.cellLines.value(v.column, r.line), list.columns.at(v.column), problem}, v.column};
}

const QString kBaseFault = QStringLiteral("the values the list is laid over: ");

} // namespace

QString describe(const UnitListFault &f)
{
    QString at;
    if (f.line > 0)
        at = f.column.isEmpty() ? QStringLiteral("line %1: ").arg(f.line)
                                : QStringLiteral("line %1, column %2: ").arg(f.line).arg(f.column);
    return at + f.problem;
}

// A loose test on purpose of the callers' checks: a malformed {n:99} counts as a pattern too, so
// rowValues refuses it instead of passing it on as plain text.
bool isPatternCell(const QString &cell)
{
    return cell.contains(QLatin1String("{n"));
}

// Takes the leftmost pattern among the key columns; Identity is not searched. A row whose cells
// were cleared gives an empty string.
QString rowPattern(const UnitList &list, int row)
{
    for (int c : keyColumns(list.columns))
        if (isPatternCell(list.rows.at(row).cells.value(c)))
            return list.rows.at(row).cells.value(c);
    return QString();
}

QList<UnitListFault> checkUnitList(const UnitList &list, const DeviceSettings &base)
{
    QList<Fault> faults;
    bool baseReported = false;
    const LaidValues baseValues(base);
    const QList<int> columns = keyColumns(list.columns);
    QHash<QString, int> identityLine;
    const int identityColumn = list.columns.indexOf(kIdentity);
    for (int row = 0; row < list.rows.size(); ++row) {
        const UnitList::Row &r = list.rows.at(row);
        if (r.cells.size() != list.columns.size())
            continue;   // refused when read
        if (identityColumn >= 0 && !r.identity.isEmpty()) {
            const int line = r.cellLines.at(identityColumn);
            if (r.identity.contains(QChar(0)))
                faults.append({{line, kIdentity, QStringLiteral("a zero byte in the value")}, identityColumn});
            else if (identityLine.contains(r.identity))
                faults.append({{line, kIdentity,
                                QStringLiteral("%1 is also the identity of line %2").arg(r.identity).arg(identityLine.value(r.identity))},
                               identityColumn});
            else
                identityLine.insert(r.identity, r.line);
        }
        // Any number shows what the pattern makes; the unit's own number is
        // checked again when the row is used.
        QList<Value> values = rowValues(list, row, columns, [](const QString &p) { return unitId(p, 1); }, &faults);
        // A fault at a time, as the profile reader finds it; the value at
        // fault is then left out, so that every value is checked. A key
        // already at fault is said once: without DevID, DevIDHex=1 meets
        // the base's packet.
        QSet<QString> keysAtFault;
        for (;;) {
            DeviceSettings s;
            int at = -1;
            const ProfileError e = readLaid(baseValues, values, &s, &at);
            if (!e)
                break;
            if (at < 0)
                at = culprit(baseValues, values, e);
            if (at < 0) {
                if (!baseReported)
                    faults.append({{0, QString(), kBaseFault + describeFault(e)}, -1});
                baseReported = true;
                break;
            }
            if (!keysAtFault.contains(e.key.toCaseFolded()) || e.key.isEmpty())
                faults << valueFault(list, row, values.at(at),
                                     valueProblem(list, row, values.at(at), e, QStringLiteral(" with number 1")));
            keysAtFault << e.key.toCaseFolded();
            values.removeAt(at);
        }
    }
    std::stable_sort(faults.begin(), faults.end(), [](const Fault &a, const Fault &b) {
        return a.f.line != b.f.line ? a.f.line < b.f.line : a.order < b.order;
    });
    QList<UnitListFault> out;
    for (const Fault &f : faults)
        out << f.f;
    return out;
}

// The list is returned even when it has faults, so a caller must look at *faults before using it.
// Faults of the file's form and faults of the values are both collected, so the user sees them in
// one go.
UnitList readUnitList(const QByteArray &bytes, const DeviceSettings &base, QList<UnitListFault> *faults)
{
    UnitList list;
    // Taken over the raw bytes, so a change of encoding or line ends alone gives another hash.
    list.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    QList<Fault> found;
    const QString text = decodeFile(bytes);
    QList<Record> records = parseCsv(text, headerDelimiter(text), &found);
    // A broken record is kept even if its cells are blank, since it has a fault to its name.
    records.removeIf([](const Record &r) { return !r.broken && isBlank(r.cells); });

    if (records.isEmpty()) {
        found.append({{0, QString(), QStringLiteral("no header row: the file holds nothing")}, -1});
    } else {
        const Record &header = records.first();
        QHash<QString, QString> keyOf;   // folded -> the profile's spelling
        const QStringList names = profileKeys() << kIdentity;
        for (const QString &k : names)
            keyOf.insert(k.toCaseFolded(), k);
        QSet<QString> seen;
        for (int i = 0; i < header.cells.size(); ++i) {
            const QString name = header.cells.at(i).trimmed();
            const QString key = keyOf.value(name.toCaseFolded());
            auto fault = [&](const QString &column, const QString &problem) {
                found.append({{header.cellLines.at(i), column, problem}, i});
            };
            if (name.isEmpty())
                fault(QString::number(i + 1), QStringLiteral("no name in the header"));
            else if (key.isEmpty())
                fault(name, QStringLiteral("neither a profile key nor Identity"));
            else if (seen.contains(key))
                fault(name, QStringLiteral("given twice"));
            // Every header cell adds a column, faulty or not, so column numbers and cell numbers
            // agree. A known name takes the profile's spelling, and "port1" is stored as Port1.
            list.columns << (key.isEmpty() ? name : key);
            seen << key;
        }
        if (records.size() == 1)
            found.append({{header.line, QString(), QStringLiteral("no unit rows after the header")}, -1});
        const int identityColumn = list.columns.indexOf(kIdentity);
        for (int i = 1; i < records.size(); ++i) {
            const Record &rec = records.at(i);
            UnitList::Row row;
            row.line = rec.line;
            row.cells = rec.cells;
            row.cellLines = rec.cellLines;
            // With a cell too many or too few there is no telling which column is off, so the row
            // is not matched to the columns at all.
            if (rec.cells.size() != list.columns.size()) {
                found.append({{rec.line, QString(),
                               QStringLiteral("%1 %2 where the header has %3")
                                   .arg(rec.cells.size())
                                   .arg(rec.cells.size() == 1 ? QStringLiteral("cell") : QStringLiteral("cells"))
                                   .arg(list.columns.size())},
                              -1});
                row.cells.clear();   // not the list's columns: never used
                row.cellLines.clear();
            } else if (identityColumn >= 0) {
                row.identity = rec.cells.at(identityColumn).trimmed();
            }
            if (rec.broken) {
                row.cells.clear();   // a quoting fault, already reported
                row.cellLines.clear();
            }
            list.rows << row;
        }
    }
    QList<UnitListFault> all;
    for (const Fault &f : found)
        all << f.f;
    all << checkUnitList(list, base);
    list.recorded = recordedRows(list);
    // The sort is stable, so on one line the faults of form stay ahead of the value faults, and
    // these keep their column order.
    std::stable_sort(all.begin(), all.end(), [](const UnitListFault &a, const UnitListFault &b) { return a.line < b.line; });
    if (faults)
        *faults = all;
    return list;
}

UnitList readUnitListFile(const QString &path, const DeviceSettings &base, QList<UnitListFault> *faults)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (faults)
            *faults = {{0, QString(), QStringLiteral("%1 cannot be read: %2").arg(path, f.errorString())}};
        UnitList list;
        list.path = path;
        return list;
    }
    UnitList list = readUnitList(f.readAll(), base, faults);
    list.path = path;
    return list;
}

DeviceSettings applyRow(const DeviceSettings &base, const UnitList &list, int row,
                        const std::function<QString(const QString &)> &fillPattern, UnitListFault *fault,
                        QHash<QString, QString> *values)
{
    if (fault)
        *fault = UnitListFault();
    auto fail = [&](const UnitListFault &f) {
        if (fault)
            *fault = f;
        return base;
    };
    if (row < 0 || row >= list.rows.size() || list.rows.at(row).cells.size() != list.columns.size())
        return fail({0, QString(), QStringLiteral("no unit row %1 in the list").arg(row + 1)});
    QList<Fault> faults;
    const QList<Value> set = rowValues(list, row, keyColumns(list.columns), fillPattern, &faults);
    if (!faults.isEmpty())
        return fail(faults.first().f);
    const LaidValues baseValues(base);
    DeviceSettings s;
    int at = -1;
    const ProfileError e = readLaid(baseValues, set, &s, &at);
    if (e) {
        if (at < 0)
            at = culprit(baseValues, set, e);
        if (at < 0)
            return fail({0, QString(), kBaseFault + describeFault(e)});
        return fail(valueFault(list, row, set.at(at), valueProblem(list, row, set.at(at), e, QString())).f);
    }
    if (values) {
        values->clear();
        for (const QString &c : list.columns) {
            const int key = profileKeyIndex(c);
            values->insert(c, c == kIdentity ? list.rows.at(row).identity : key >= 0 ? valueOf(key, s) : QString());
        }
    }
    return s;
}

// A blank identity finds nothing, otherwise it would match the first row that has none. The
// comparison is exact apart from outer spaces.
int findRowByIdentity(const UnitList &list, const QString &identity)
{
    const QString wanted = identity.trimmed();
    if (wanted.isEmpty())
        return -1;
    for (int i = 0; i < list.rows.size(); ++i)
        if (list.rows.at(i).identity == wanted)
            return i;
    return -1;
}

// Returns the header row along with the others, cells untrimmed. Quoting faults are dropped, and
// the rows they occur in are returned as parsed.
QList<QStringList> readCsvRows(const QByteArray &bytes)
{
    const QString text = decodeFile(bytes);
    QList<Fault> faults;
    QList<QStringList> out;
    for (const Record &r : parseCsv(text, headerDelimiter(text), &faults))
        if (!isBlank(r.cells))
            out << r.cells;
    return out;
}

QList<ListRow> recordedRows(const UnitList &list)
{
    QList<ListRow> out;
    out.reserve(list.rows.size());
    for (const UnitList::Row &row : list.rows) {
        QCryptographicHash h(QCryptographicHash::Sha256);
        // Hashes text such as "Port1=5001" for each column, with a control character after it to
        // mark where a cell ends. Patterns go in unfilled and the base not at all, so the value
        // identifies the row as written. Column order matters; the case of a key in the header
        // does not.
        for (int c = 0; c < list.columns.size(); ++c)
            h.addData((list.columns.at(c) + QLatin1Char('=') + row.cells.value(c) + QLatin1Char('\x1f')).toUtf8());
        out.append({row.line, QString::fromLatin1(h.result().toHex().left(32)), row.identity});
    }
    return out;
}
