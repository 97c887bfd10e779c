/*
 * Serves a read-only web view of a line's records: HTML pages, JSON answers, a live event stream
 * and a CSV download. handleRequest checks the method, then access, then picks a handler by path.
 * Handlers that need the records pass SQL to m_db, which works on m_thread and answers on this
 * object's thread; the socket may be gone by then, so callbacks hold it in a QPointer. The live
 * line comes another way: lineChanged keeps the latest state in m_line and pushes a rendered event
 * to the listening sockets. Wording is chosen per request, Chinese or English.
 */
#include "WebServer.h"
#include "ResultText.h"
#include "BenchLog.h"
#include "BenchRecord.h"
#include "Catalogue.h"
#include "DbText.h"
#include "WebDb.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <tuple>

namespace {
using Status = QHttpServerResponder::StatusCode;

// The texts a page shows, from the catalogue, in the page's language.
const char *const kPageTexts[] = {
    "lang_Web_Title", "lang_Web_Line", "lang_Web_Shift", "lang_Web_Unit", "lang_Web_Export",
    "lang_Web_DbAway", "lang_Web_ServerAway", "lang_Web_NoStations", "lang_Web_Offline", "lang_Web_Stopped",
    "lang_Web_Heartbeat", "lang_Web_Waiting", "lang_Web_Busy", "lang_Web_Pass", "lang_Web_Fail",
    "lang_Web_NotWritten", "lang_Web_Blocked", "lang_Web_FixtureStopped", "lang_Web_Number", "lang_Web_Identity",
    "lang_Web_Row", "lang_Web_Search", "lang_Web_SearchHint", "lang_Web_NoAttempts", "lang_Web_Time",
    "lang_Web_Station", "lang_Web_Port", "lang_Web_Action", "lang_Web_Result", "lang_Web_Packet",
    "lang_Web_Rework", "lang_Web_Differences", "lang_Web_Seconds", "lang_Web_From", "lang_Web_To",
    "lang_Web_FailuresOnly", "lang_Web_Download", "lang_Web_Today", "lang_Web_Units", "lang_Web_Passed",
    "lang_Web_Failed", "lang_Web_FirstPassYield", "lang_Web_PerHour", "lang_Web_ByReason", "lang_Web_LabelsOwed",
    "lang_Web_Show", "lang_Web_Yes", "lang_Web_ExportHint", "lang_Web_Language",
    "lang_Web_ShiftNow", "lang_Web_ShiftPrevious", "lang_Web_Range", "lang_Web_Hour", "lang_Web_NoUnits", "lang_Web_FirstPassHint", "lang_Web_NotWrittenCount", "lang_Web_FailedStep", "lang_Web_Count", "lang_Web_NumbersLeft", "lang_Web_Series", "lang_Web_NextNumber", "lang_Web_ListRows", "lang_Web_List", "lang_Web_RowsTaken", "lang_Web_RowsGivenBack", "lang_Web_LastRow", "lang_Web_ListRowsHint", "lang_Web_LabelsOwedHint", "lang_Web_AllStations", "lang_Web_Changes", "lang_Web_HourUnderWay", "lang_Web_Since", "lang_Web_Ago", "lang_Web_Minutes", "lang_Web_AsOf", "lang_Web_LocalTimes", "lang_Web_UnitsHint", "lang_Web_FailedUnits", "lang_Web_FailedHint", "lang_Web_NewestFirst", "lang_Web_WrittenReadBack", "lang_Web_ToEnd", "lang_Web_OtherValues", "lang_Web_ProfileEdited", "lang_Web_Profile", "lang_Web_None", "lang_Web_Loading", "lang_Web_Summary"};

// An explicit lang=zh or lang=en wins over the browser; another value of lang is ignored and the
// Accept-Language header decides.
bool chineseFor(const QHttpServerRequest &request)
{
    const QString lang = request.query().queryItemValue(QStringLiteral("lang"));
    if (lang == QLatin1String("zh") || lang == QLatin1String("en"))
        return lang == QLatin1String("zh");
    // The browser's first language.
    const QByteArray accept = request.value("Accept-Language").trimmed().toLower();
    // Looks at the start of the header alone: "zh-CN,zh;q=0.9,en" gives Chinese, while
    // "en-US,zh;q=0.8" gives English although Chinese is listed.
    return accept.startsWith("zh");
}

// A key the catalogue does not hold comes back as the key itself, so a missing entry shows up on
// the page instead of leaving a blank.
QString text(const char *key, bool zh)
{
    const CatalogueEntry *e = catalogueFind(key);
    return e ? QString::fromUtf8(zh ? e->chinese : e->english) : QString::fromLatin1(key);
}

// The words of a page's language, for the records' wording functions.
WordOf wordsIn(bool zh)
{
    // zh is captured by value, so the returned function can be kept after this call has ended.
    return [zh](const char *key) { return text(key, zh); };
}

QByteArray htmlEscape(const QString &s)
{
    return s.toHtmlEscaped().toUtf8();
}

// A file that cannot be opened gives an empty array, with no error: the caller then answers with
// an empty body.
QByteArray resource(const QString &name)
{
    QFile f(QStringLiteral(":/web/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// The status line and headers, written straight to the socket: an answer
// the database gives later is written after the request has gone.
void writeHead(QTcpSocket *socket, Status status, const Headers &headers)
{
    static const QHash<int, QByteArray> words{{200, "OK"}, {303, "See Other"}, {400, "Bad Request"},
                                              {401, "Unauthorized"}, {404, "Not Found"}, {405, "Method Not Allowed"},
                                              {503, "Service Unavailable"}};
    // Gives for example "HTTP/1.1 303 See Other". A status missing from the table above is sent
    // with the word "Status", so a new status used in this file needs its phrase added there.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(int(status)) + ' ' + words.value(int(status), "Status") + "\r\n";
    for (const auto &h : headers)
        head += h.first + ": " + h.second + "\r\n";
    // The extra line end makes the empty line that closes the headers; what is written to the
    // socket after it is body.
    socket->write(head + "\r\n");
}

// A complete answer whose body is known in full. The event stream and the CSV export call
// writeHead themselves, because their length is not known when they begin.
void reply(QTcpSocket *socket, Status status, const QByteArray &type, const QByteArray &body, const Headers &extra = {})
{
    // The length is counted in bytes of the encoded body, not in characters. The policy below
    // limits scripts and styles to this server's own files, so an inline script added to a page
    // would not run.
    Headers h{{"Content-Type", type},
              {"Content-Length", QByteArray::number(body.size())},
              {"Cache-Control", "no-store"},
              {"X-Content-Type-Options", "nosniff"},
              {"Referrer-Policy", "no-referrer"},
              {"Content-Security-Policy",
               "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; form-action 'self'"}};
    // Extra headers are appended, not merged: a name already in h would be sent twice.
    writeHead(socket, status, h + extra);
    socket->write(body);
}

void replyJson(QTcpSocket *socket, const QJsonObject &o, Status s = Status::Ok)
{
    reply(socket, s, "application/json; charset=utf-8", QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void badRequest(QTcpSocket *socket, const QString &why)
{
    replyJson(socket, {{"error", why}}, Status::BadRequest);
}

// The columns of an attempt a page may show: no profile or value hashes.
const char kAttemptColumns[] =
    "id, time, station, port, action, result, passed, unit, unit_id, identity, series, number, number_fate, rework,"
    " seconds, failed_step, differences, note, list_name, list_row, recorded";

// Reads cells by position, in the order of kAttemptColumns: cell 0 is id, cell 20 is recorded. A
// column put in the middle of that list shifts the indexes here, in attemptJson and in
// withChanges, and the cells exportCsv takes its paging values from.
BenchRecord recordOf(const QStringList &c)
{
    BenchRecord b;
    // Keeps a null cell a null string, so fromDbText is called on real text alone.
    auto at = [&](int i) { return c.value(i).isNull() ? QString() : fromDbText(c.value(i)); };
    b.id = c.value(0);
    // The server writes a space between date and time where the ISO form has a T: "2026-12-14
    // 08:00:00" becomes "2026-12-14T08:00:00" before it is parsed.
    b.when = QDateTime::fromString(QString(c.value(1)).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODateWithMs);
    b.station = at(2);
    b.port = at(3);
    b.action = at(4);
    b.result = at(5);
    b.unit = c.value(7) == QLatin1String("t");
    b.unitId = at(8);
    b.identity = at(9);
    b.series = at(10);
    // -1 stands for no number, since 0 can be a number; attemptJson and unitKey test for >= 0. The
    // list row further down uses 0 for none instead.
    b.number = c.value(11).isNull() ? -1 : c.value(11).toLongLong();
    b.numberFate = at(12);
    b.rework = c.value(13) == QLatin1String("t");
    b.seconds = c.value(14).toDouble();
    b.failedStep = at(15);
    QStringList words;
    // The cell holds a JSON array of objects. A null cell or text that is not an array yields an
    // empty one, so the loop does not run and the note is used below.
    for (const QJsonValue &v : QJsonDocument::fromJson(c.value(16).toUtf8()).array()) {
        const QJsonObject d = v.toObject();
        const Difference diff{fromDbText(d.value(QStringLiteral("field")).toString()),
                              fromDbText(d.value(QStringLiteral("written")).toString()),
                              fromDbText(d.value(QStringLiteral("read_back")).toString())};
        b.differenceList << diff;
        words << diff.field + QStringLiteral(": ") + diff.written + QStringLiteral(" -> ") + diff.readBack;
    }
    // The same field carries two things: the joined differences, such as "a: 1 -> 2; b: 3 -> 4",
    // or the record's note when there are none. attemptJson separates them again by looking at the
    // difference list.
    b.differences = words.isEmpty() ? at(17) : words.join(QStringLiteral("; "));
    b.listName = at(18);
    b.listRow = c.value(19).isNull() ? 0 : c.value(19).toInt();
    return b;
}

// A record's action, verdict and reason in a page's language.
QJsonObject wordsOf(const BenchRecord &b, bool zh)
{
    const WordOf word = wordsIn(zh);
    return {{"action", actionText(b.action, word)}, {"verdict", verdictText(b, word)},
            {"reason", reasonKind(b, word)}};
}

// A result word of the records, as a page reads it ("FAIL: no reply").
QString resultWords(const QString &result, bool zh)
{
    const WordOf word = wordsIn(zh);
    BenchRecord b;
    b.result = result;
    // A bare result word comes without the attempt's unit flag, so the flag is derived from the
    // result before the wording functions look at the record.
    b.unit = !b.notWritten();
    const QString kind = reasonKind(b, word);
    return verdictText(b, word) + (kind.isEmpty() ? QString() : QStringLiteral(": ") + kind);
}

// Texts a station may have published in either language, and the key they are.
const char *const kFixedReasons[] = {"lang_Station_Closed", "lang_Station_WaitingDatabase", "lang_Reason_Timeout",
                                     "lang_Reason_Refused", "lang_Reason_Stopped", "lang_Reason_Failed",
                                     "lang_Reason_Restarted", "lang_Reason_NoNumber", "lang_Reason_NoSpeed",
                                     "lang_Reason_Interrupted", "lang_Reason_NoIdentity", "lang_Reason_NoDatabase",
                                     "lang_Reason_NoRow", "lang_Reason_NotChecked"};
// Beginnings that a station follows with a detail of its own. They are matched as prefixes,
// whereas kFixedReasons must match the whole text.
const char *const kDetailReasons[] = {"lang_Reason_NotVerified", "lang_Reason_Incomplete", "lang_Reason_RowRefused",
                                      "lang_Reason_LabelFailed"};

// A fixture's reason, which its station words in its own language, in the
// page's: the result and failed step are words of the records, and the
// detail after a known beginning (what differs, what the unit answered) is
// the unit's own. A text of no known form is shown as the station gave it.
QString fixtureReason(const QJsonObject &f, bool zh)
{
    const QString state = f.value(QStringLiteral("state")).toString();
    const QString reason = f.value(QStringLiteral("reason")).toString();
    // Both languages are tried because the station's own language is not part of what it
    // published. The matching key is then worded anew in the page's language.
    for (const char *key : kFixedReasons)
        if (reason == text(key, true) || reason == text(key, false))
            return text(key, zh);
    // The steps below rebuild the reason from a result and a failed step, which is done for these
    // two states alone; in other states the station's text passes through unchanged.
    if (state != QLatin1String("fail") && state != QLatin1String("not written"))
        return reason;
    BenchRecord b;
    b.result = f.value(QStringLiteral("result")).toString();
    b.failedStep = f.value(QStringLiteral("step")).toString();
    b.unit = state == QLatin1String("fail");
    QString detail = reason;
    bool known = false;
    // Peels the station's text down to its detail: first the step in brackets at the end, then the
    // known beginning. With a beginning "X: " and a step worded "S", the text "X: abc (S)" is cut
    // to "X: abc" and then to "abc". The tail has to go first in each language, or it would stay
    // in the detail and the step could be named twice.
    for (const bool lang : {true, false}) {
        const WordOf word = wordsIn(lang);
        if (!b.failedStep.isEmpty() && b.failedStep != QLatin1String("identity")) {
            const QString tail = QStringLiteral(" (") + stepText(b.failedStep, word) + QLatin1Char(')');
            if (detail.endsWith(tail))
                detail.chop(tail.size());
        }
        for (const char *key : kDetailReasons)
            if (detail.startsWith(text(key, lang))) {
                detail = detail.mid(text(key, lang).size());
                known = true;
            }
        const QString noIdentity = text("lang_Reason_NoIdentity", lang) + QStringLiteral(": ");
        if (b.result == QLatin1String("no identity") && detail.startsWith(noIdentity)) {
            detail = detail.mid(noIdentity.size());
            known = true;
        }
    }
    // Worded while b.differences is still empty, so the comparison below sees the reason without a
    // detail.
    const QString fixed = reasonText(b, wordsIn(zh));
    // When no known beginning was found and the wording merely gives back the result word, nothing
    // was gained by translating, and the station's fuller text is kept.
    if (b.result == QLatin1String("identity in use") || (!known && fixed == b.result))
        return reason;
    b.differences = known ? detail : QString();
    return reasonText(b, wordsIn(zh));
}

// Why the database is away, in a page's language where this program worded
// it (the server's and the client library's own words stay as they are).
QString awayIn(const QString &why, bool zh)
{
    // Tries each sentence in both languages, because the reason was worded before the page's
    // language was known.
    for (const char *key : {"lang_Why_DbNoAnswer", "lang_Why_NoLibpq", "lang_Why_NoMemory"})
        for (const bool lang : {true, false}) {
            // Splits the sentence around its placeholder: one part means fixed text, which must
            // match whole; two parts are what must stand before and after the inserted value.
            const QStringList parts = text(key, lang).split(QStringLiteral("%1"));
            if (parts.size() == 1 && why == parts.first())
                return text(key, zh);
            // The size must exceed both parts together, so that the beginning and the end cannot
            // overlap and the value is not empty. With parts of 5 and 3 characters and a reason of
            // 12, the value is the 4 characters from position 5, and it is put into the page's
            // sentence.
            if (parts.size() == 2 && why.size() > parts[0].size() + parts[1].size() && why.startsWith(parts[0])
                && why.endsWith(parts[1]))
                return text(key, zh).arg(why.mid(parts[0].size(), why.size() - parts[0].size() - parts[1].size()));
        }
    return why;
}

// The line as published, with each fixture's step and reason in a page's language.
QJsonObject lineIn(QJsonObject line, bool zh)
{
    if (line.contains(QStringLiteral("reason")))
        line.insert(QStringLiteral("reason"), awayIn(line.value(QStringLiteral("reason")).toString(), zh));
    // Qt's JSON values are copies: a changed fixture has to be stored back into its array, the
    // array into its station, and the stations into the line. Leaving out one of these steps
    // silently loses the words added below.
    QJsonArray stations = line.value(QStringLiteral("stations")).toArray();
    for (QJsonValueRef sv : stations) {
        QJsonObject st = sv.toObject();
        QJsonArray fixtures = st.value(QStringLiteral("fixtures")).toArray();
        for (QJsonValueRef fv : fixtures) {
            QJsonObject f = fv.toObject();
            const bool busy = f.value(QStringLiteral("state")).toString() == QLatin1String("busy");
            const QString step = f.value(QStringLiteral("step")).toString();
            // The words are added beside the published fields, which stay as they were, so a
            // script can still test the raw state and step. The step is worded for a busy fixture
            // alone.
            f.insert(QStringLiteral("words"),
                     QJsonObject{{"step", busy ? stepText(step, wordsIn(zh))
                                               : QString()},
                                 {"reason", fixtureReason(f, zh)}});
            fv = f;
        }
        st.insert(QStringLiteral("fixtures"), fixtures);
        sv = st;
    }
    line.insert(QStringLiteral("stations"), stations);
    return line;
}

// c is the row that b was read from; it is needed for "passed", which recordOf does not carry
// over.
QJsonObject attemptJson(const BenchRecord &b, const QStringList &c, bool zh)
{
    QJsonArray diffs;
    for (const Difference &d : b.differenceList)
        diffs << QJsonObject{{"field", d.field}, {"written", d.written}, {"read_back", d.readBack}};
    QJsonObject o{{"id", b.id}, {"time", b.when.toUTC().toString(Qt::ISODateWithMs)}, {"station", b.station},
                  {"port", b.port}, {"action", b.action}, {"result", b.result}, {"passed", c.value(6) == "t"},
                  {"unit", b.unit}, {"unit_id", b.unitId}, {"identity", b.identity}, {"rework", b.rework},
                  {"seconds", b.seconds}, {"failed_step", b.failedStep}, {"differences", diffs},
                  {"note", diffs.isEmpty() ? b.differences : QString()}};
    // No number and no list row are sent as JSON null, not as the -1 and 0 that stand for them in
    // the record. A row appears as name and line together, for example "units.csv:17".
    o.insert(QStringLiteral("number"), b.number >= 0 ? QJsonValue(double(b.number)) : QJsonValue());
    o.insert(QStringLiteral("row"), b.listRow > 0 ? QJsonValue(b.listName + QLatin1Char(':') + QString::number(b.listRow))
                                                  : QJsonValue());
    o.insert(QStringLiteral("words"), wordsOf(b, zh));
    return o;
}

// A unit's attempts, told apart by what it answered or was given.
QString unitKey(const BenchRecord &b)
{
    // The strongest mark wins: identity, then number within its series, then registration packet.
    // The prefixes keep the kinds apart, so an identity "17" and a packet "17" make different
    // keys. An empty key means the attempt cannot be tied to others.
    if (!b.identity.isEmpty())
        return QStringLiteral("i:") + b.identity;
    if (b.number >= 0)
        return QStringLiteral("n:") + b.series + QLatin1Char(':') + QString::number(b.number);
    return b.unitId.isEmpty() ? QString() : QStringLiteral("p:") + b.unitId;
}

// Each attempt with what differs from the unit's attempt before it (rows
// newest first, the profile and the hashes after the attempt's columns).
// The hashes say only whether the values or the profile changed: they
// themselves are never sent.
QJsonArray withChanges(const QVector<QStringList> &rows, bool zh)
{
    // Both lists are filled before anything is compared, because each attempt is held against an
    // older one, which stands further down.
    QList<BenchRecord> records;
    QList<QJsonObject> attempts;
    for (const QStringList &row : rows) {
        records << recordOf(row);
        attempts << attemptJson(records.last(), row, zh);
    }
    // The index of the first cell after kAttemptColumns, which names 21 columns (0 to 20). Cells
    // 21, 22 and 23 are then the profile, its hash and the values' hash, in the order the units
    // query appends them.
    const int extra = 21;
    const WordOf word = wordsIn(zh);
    QJsonArray out;
    for (int i = 0; i < rows.size(); ++i) {
        QJsonObject o = attempts.at(i);
        const BenchRecord &now = records.at(i);
        int j = i + 1;
        const QString key = unitKey(now);
        // Finds the next older row with the same key. For keys A, B, A the first row skips B and
        // is compared with the third; the other two rows find no partner. An empty key runs to the
        // end, so such attempts are not compared with one another.
        while (j < rows.size() && (key.isEmpty() || unitKey(records.at(j)) != key))
            ++j;
        QJsonArray changes;
        if (!key.isEmpty() && j < rows.size()) {
            const QJsonObject &b = attempts.at(j);
            for (const char *field : {"station", "port", "action", "result", "failed_step", "number", "unit_id",
                                      "identity", "row", "rework"}) {
                // x is the older attempt's value and y the newer one's. Both come from
                // attemptJson, so a field added to this list must carry the name it has there.
                const QJsonValue x = b.value(QLatin1String(field)), y = o.value(QLatin1String(field));
                if (x == y)
                    continue;
                QJsonObject change{{"field", field}, {"before", x}, {"after", y}};
                // The records' words in the page's.
                auto say = [&](const QJsonValue &v) -> QJsonValue {
                    if (!v.isString() || v.toString().isEmpty())
                        return v;
                    if (qstrcmp(field, "result") == 0)
                        return resultWords(v.toString(), zh);
                    if (qstrcmp(field, "action") == 0)
                        return actionText(v.toString(), word);
                    if (qstrcmp(field, "failed_step") == 0)
                        return stepText(v.toString(), word);
                    return v;
                };
                const QJsonValue before = say(x), after = say(y);
                // Raw values are always sent in before and after; the worded pair is added when
                // wording altered at least one of them, as for a result or an action.
                if (before != x || after != y)
                    change.insert(QStringLiteral("words"), QJsonObject{{"before", before}, {"after", after}});
                changes << change;
            }
            auto cell = [&](int r, int c) { return rows.at(r).value(extra + c); };
            // Keeps the part after the last slash, so "a/b/p.ini" is compared and shown as
            // "p.ini", and a profile moved to another folder is not reported as a change by
            // itself.
            const QString profileBefore = fromDbText(cell(j, 0)).section(QLatin1Char('/'), -1);
            const QString profileNow = fromDbText(cell(i, 0)).section(QLatin1Char('/'), -1);
            // Equal names with different hashes mean the profile's content changed under the same
            // name; same_name lets the page tell that from a switch to another profile.
            if (profileBefore != profileNow || cell(j, 1) != cell(i, 1))
                changes << QJsonObject{{"field", "profile"}, {"before", profileBefore}, {"after", profileNow},
                                       {"same_name", profileBefore == profileNow}};
            // Reported when both attempts have a hash: with one missing there is nothing to
            // compare. The two nulls say that values changed without saying which.
            if (!cell(j, 2).isEmpty() && !cell(i, 2).isEmpty() && cell(j, 2) != cell(i, 2))
                changes << QJsonObject{{"field", "values"}, {"before", QJsonValue()}, {"after", QJsonValue()}};
        }
        o.insert(QStringLiteral("changes"), changes);
        // True when no older attempt of the same unit is among these rows, or when the unit cannot
        // be told apart at all.
        o.insert(QStringLiteral("first"), key.isEmpty() || j >= rows.size());
        out << o;
    }
    return out;
}

// A filter of the records from a query string: a WHERE clause of
// parameters only ($1...), or why it cannot be read.
struct Filter {
    QString where = QStringLiteral("true");
    QStringList params;
    QString why;
};

// A time without an offset is taken in this PC's time zone, and a date alone is its local
// midnight. Text that is neither gives an invalid time, which the callers must test for.
QDateTime parseTime(const QString &s)
{
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime(QDate::fromString(s, Qt::ISODate), QTime(0, 0));
    return t;
}

// A date alone (QDate reads the date of a whole time too).
bool isDay(const QString &s)
{
    return s.size() == 10 && QDate::fromString(s, Qt::ISODate).isValid();
}

// Starts from "true" so that each condition can simply be appended with AND. A parameter that
// cannot be read sets why but does not stop the loop, so the caller must look at why before using
// the clause.
Filter filterOf(const QUrlQuery &q)
{
    Filter f;
    // The value goes in first, so the list's new size is its placeholder's number: the second
    // value added gets $2. The request's text reaches the statement as a parameter and is not put
    // into the SQL.
    auto add = [&](const char *sqlText, const QString &value) {
        f.params << value;
        f.where += QString::fromLatin1(sqlText).arg(f.params.size());
    };
    const QString number = q.queryItemValue(QStringLiteral("number"), QUrl::FullyDecoded);
    if (!number.isEmpty()) {
        bool ok = false;
        number.toLongLong(&ok);
        // A minus sign is refused although it parses, because a unit number is not negative.
        if (!ok || number.startsWith(QLatin1Char('-')))
            f.why = QStringLiteral("number: a unit number, not '%1'").arg(number);
        add(" AND number = $%1::bigint", number);
    }
    const char *const texts[][2] = {{"station", " AND station = $%1"}, {"identity", " AND identity = $%1"},
                                    {"packet", " AND unit_id = $%1"}, {"result", " AND result = $%1"}};
    for (const auto &t : texts) {
        const QString v = q.queryItemValue(QString::fromLatin1(t[0]), QUrl::FullyDecoded);
        if (!v.isEmpty())
            add(t[1], toDbText(v));
    }
    for (const char *bound : {"from", "to"}) {
        const QString v = q.queryItemValue(QString::fromLatin1(bound), QUrl::FullyDecoded);
        if (v.isEmpty())
            continue;
        QDateTime t = parseTime(v);
        // A day given as its date alone is the whole day, at either end.
        if (qstrcmp(bound, "to") == 0 && isDay(v))
            t = t.addDays(1);
        if (!t.isValid()) {
            f.why = QStringLiteral("%1: a time in ISO 8601 (2026-12-14 or 2026-12-14T08:00:00+01:00), not '%2'")
                        .arg(QLatin1String(bound), v);
            continue;
        }
        // From is inclusive and to exclusive, so adjoining ranges share no attempt: to=2026-12-14
        // was moved to midnight of the 15th and takes in the whole 14th. The time is sent with its
        // offset; without one the server would read it in its session's time zone.
        add(qstrcmp(bound, "from") == 0 ? " AND time >= $%1::timestamptz" : " AND time < $%1::timestamptz",
            t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs));
    }
    const QString failures = q.queryItemValue(QStringLiteral("failures"));
    if (failures == QLatin1String("1") || failures == QLatin1String("true"))
        f.where += QStringLiteral(" AND result NOT IN ('ok', 'verified')");
    return f;
}

// The counts of a shift, one statement on the records: $1 and $2 the
// range's ends. A unit is one attempt at a unit (a write, defaults or read
// that reached it; labels and units not written are not); its attempt is
// its first when no earlier attempt at a unit had its identity, or its
// number in its series (or, with neither, its registration packet). A
// label is owed when it failed and its unit has not passed since (a pass
// prints it anew). Numbers left: up to the largest the pattern's widths
// hold, as a station numbers them.
const char kShiftSql[] = R"(
WITH a AS (
  SELECT id, time, recorded, station, action, result, passed, unit, identity, series, number, unit_id, rework,
         coalesce(failed_step, '') AS failed_step
  FROM dtu_attempts WHERE time >= $1::timestamptz AND time < $2::timestamptz),
u AS (SELECT * FROM a WHERE unit AND action <> 'label'),
f AS (
  SELECT u.station, u.passed FROM u WHERE NOT EXISTS (
    SELECT 1 FROM dtu_attempts b WHERE b.unit AND b.action <> 'label'
      AND (b.time, b.recorded, b.id) < (u.time, u.recorded, u.id)
      AND ((coalesce(u.identity, '') <> '' AND b.identity = u.identity)
           OR (u.number IS NOT NULL AND b.number = u.number AND b.series IS NOT DISTINCT FROM u.series)
           OR (coalesce(u.identity, '') = '' AND u.number IS NULL AND u.unit_id <> '' AND b.unit_id = u.unit_id)))),
owed AS (
  SELECT l.station, l.time, l.number, l.unit_id, l.identity FROM a l
  WHERE l.action = 'label' AND l.result = 'label failed' AND NOT EXISTS (
    SELECT 1 FROM dtu_attempts b WHERE (b.time, b.recorded, b.id) > (l.time, l.recorded, l.id)
      AND ((b.unit AND b.passed AND b.action <> 'label') OR (b.action = 'label' AND b.result = 'label failed'))
      AND ((coalesce(l.identity, '') <> '' AND b.identity = l.identity)
           OR (l.number IS NOT NULL AND b.number = l.number AND b.series IS NOT DISTINCT FROM l.series)
           OR (coalesce(l.identity, '') = '' AND l.number IS NULL AND l.unit_id <> '' AND b.unit_id = l.unit_id))))
SELECT json_build_object(
  'stations', (SELECT coalesce(json_agg(s ORDER BY s.station), '[]') FROM (
      SELECT st.station,
        (SELECT count(*) FROM u WHERE u.station = st.station) AS units,
        (SELECT count(*) FROM u WHERE u.station = st.station AND u.passed) AS passed,
        (SELECT count(*) FROM f WHERE f.station = st.station) AS first_units,
        (SELECT count(*) FROM f WHERE f.station = st.station AND f.passed) AS first_passed,
        (SELECT count(*) FROM u WHERE u.station = st.station AND u.rework) AS rework,
        (SELECT count(*) FROM a WHERE a.station = st.station AND NOT a.unit AND a.action <> 'label') AS not_written,
        (SELECT count(*) FROM owed WHERE owed.station = st.station) AS labels_owed
      FROM (SELECT DISTINCT station FROM a) st) s),
  'all', json_build_object(
      'units', (SELECT count(*) FROM u), 'passed', (SELECT count(*) FROM u WHERE passed),
      'first_units', (SELECT count(*) FROM f), 'first_passed', (SELECT count(*) FROM f WHERE passed),
      'rework', (SELECT count(*) FROM u WHERE rework),
      'not_written', (SELECT count(*) FROM a WHERE NOT unit AND action <> 'label'),
      'labels_owed', (SELECT count(*) FROM owed)),
  'hours', (SELECT coalesce(json_agg(h ORDER BY h.station, h.hour), '[]') FROM (
      SELECT station, floor(extract(epoch FROM time - $1::timestamptz) / 3600)::int AS hour, count(*) AS units,
             count(*) FILTER (WHERE passed) AS passed
      FROM u GROUP BY 1, 2) h),
  'failures', (SELECT coalesce(json_agg(x ORDER BY x.count DESC, x.result, x.failed_step, x.station), '[]') FROM (
      SELECT station, result, failed_step, unit, count(*) AS count FROM a
      WHERE NOT passed AND action <> 'label' GROUP BY 1, 2, 3, 4) x),
  'labels_owed', (SELECT coalesce(json_agg(o ORDER BY o.time), '[]') FROM (
      SELECT station, to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"') AS time, number, unit_id,
             identity FROM owed) o),
  'series', (SELECT coalesce(json_agg(z ORDER BY z.pattern), '[]') FROM (
      SELECT pattern, next_number, greatest(0, m.largest - next_number + 1) AS left FROM dtu_series,
        LATERAL (SELECT least(999999999999998, coalesce(min(10::numeric ^ w[1]::int - 1), 999999999999998))::bigint
                 AS largest FROM regexp_matches(pattern, '\{n:([0-9]{1,2})\}', 'g') AS w) m) z),
  'lists', (SELECT coalesce(json_agg(r ORDER BY r.list), '[]') FROM (
      SELECT list_name AS list, count(*) FILTER (WHERE NOT free) AS taken, count(*) FILTER (WHERE free) AS given_back,
             max(line) FILTER (WHERE NOT free) AS last_row FROM dtu_list_rows GROUP BY list_name) r))::text
)";

// The longest range shiftRange accepts when from and to are given.
constexpr int kShiftDays = 31;
// Rows per statement of the CSV export; a page with fewer rows is taken as the last one.
constexpr int kPageRows = 500;
// 262144 bytes. While less than this waits in a socket the export asks for its next page at once;
// otherwise it pauses until a quarter, 65536 bytes, or more has yet to drain below that mark.
constexpr qint64 kSocketBacklog = 256 * 1024;
} // namespace

// The page's files, in this static library's resources.
static void loadPageFiles()
{
    // Resources in a static library are not registered by themselves, so this must run before the
    // first file is read. Qt's macro cannot be used inside a namespace, which is why the function
    // stands outside the one above.
    Q_INIT_RESOURCE(web);
}

WebServer::WebServer(const QString &url, const QByteArray &token, const QList<QTime> &shifts, QObject *parent)
    : QAbstractHttpServer(parent), m_token(token), m_shifts(shifts)
{
    // shiftRange relies on at least one start, as it takes first() and steps from one start to the
    // next. With none given, a day is a single shift from midnight.
    if (m_shifts.isEmpty())
        m_shifts << QTime(0, 0);
    loadPageFiles();
    m_db = new WebDb(url, this);
    m_db->moveToThread(&m_thread);
    // Deletion is tied to the thread's end, so m_db is destroyed in the thread it lives in and not
    // by this object's destructor.
    connect(&m_thread, &QThread::finished, m_db, &QObject::deleteLater);
    // The two objects live in different threads, so the signal is queued and m_line and
    // m_listeners are touched by the server's thread alone. It is connected before start() is
    // called, so the first state is not missed.
    connect(m_db, &WebDb::lineChanged, this, &WebServer::lineChanged);
    m_thread.start();
    // Queued, so that start() runs inside the database thread; a direct call would run it in this
    // one.
    QMetaObject::invokeMethod(m_db, &WebDb::start, Qt::QueuedConnection);
    // A comment line now and then keeps proxies from closing a quiet stream.
    auto *ping = new QTimer(this);
    connect(ping, &QTimer::timeout, this, [this] {
        for (const QList<QPointer<QTcpSocket>> &listeners : m_listeners)
            for (const QPointer<QTcpSocket> &s : listeners)
                if (s)
                    s->write(": ping\n\n");
    });
    ping->start(15000);
}

WebServer::~WebServer()
{
    // The destructor waits here for the thread to end, so that m_db, which keeps a pointer to this
    // object for its replies, is gone before the members are torn down.
    m_thread.quit();
    m_thread.wait();
}

bool WebServer::sameToken(const QByteArray &a, const QByteArray &b)
{
    // Hashed first: the comparison then takes as long whatever the lengths.
    const QByteArray x = QCryptographicHash::hash(a, QCryptographicHash::Sha256);
    const QByteArray y = QCryptographicHash::hash(b, QCryptographicHash::Sha256);
    // Gathers the differing bits of the 32 hash bytes with no early exit, so the loop's length
    // does not depend on where the first difference lies.
    unsigned char diff = 0;
    for (int i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    // An empty a is refused even if b is empty too, so an absent parameter cannot match a token
    // that was never set.
    return diff == 0 && !a.isEmpty();
}

// Tries the ways in from first to last and stops at the first that fits. The token in the query
// comes last and has a result of its own, because handleRequest answers it with a cookie and a
// redirect instead of the page.
WebServer::Access WebServer::access(const QHttpServerRequest &request) const
{
    // A request a proxy passed on comes from the proxy's host, which may be
    // this one: only the token lets it in.
    const bool forwarded = !request.value("X-Forwarded-For").isEmpty() || !request.value("Forwarded").isEmpty();
    if (request.remoteAddress().isLoopback() && !forwarded)
        return Access::Open;
    const QByteArray auth = request.value("Authorization");
    // 7 is the length of "Bearer " and, in the cookie loop below, 10 that of "dtu_token="; a
    // renamed cookie needs the new length there and the new name in handleRequest, which sets it.
    if (auth.startsWith("Bearer ") && sameToken(auth.mid(7).trimmed(), m_token))
        return Access::Token;
    for (const QByteArray &c : request.value("Cookie").split(';')) {
        const QByteArray kv = c.trimmed();
        if (kv.startsWith("dtu_token=") && sameToken(kv.mid(10), m_token))
            return Access::Token;
    }
    if (sameToken(request.query().queryItemValue(QStringLiteral("token")).toUtf8(), m_token))
        return Access::SetCookie;
    return Access::Refused;
}

// Each branch writes an answer or hands the socket to a handler that will, and returns true, which
// tells Qt's server that the request is taken. The method is checked before access, so a POST gets
// 405 with or without a token.
bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    const bool zh = chineseFor(request);
    if (request.method() != QHttpServerRequest::Method::Get && request.method() != QHttpServerRequest::Method::Head) {
        reply(socket, Status::MethodNotAllowed, "text/plain; charset=utf-8", "read-only: GET only\n",
              {{"Allow", "GET, HEAD"}});
        return true;
    }
    switch (access(request)) {
    case Access::Open:
    case Access::Token:
        break;
    case Access::SetCookie: {
        // The token leaves the address bar: the same page again, without it.
        QUrl to(path);
        QUrlQuery q = request.query();
        q.removeAllQueryItems(QStringLiteral("token"));
        to.setQuery(q);
        reply(socket, Status::SeeOther, "text/plain; charset=utf-8", "",
              {{"Location", to.toString(QUrl::FullyEncoded).toUtf8()},
               {"Set-Cookie", "dtu_token=" + m_token + "; HttpOnly; SameSite=Strict; Path=/"}});
        return true;
    }
    case Access::Refused: {
        // Scripts calling the API get JSON they can parse; a browser opening a page gets HTML with
        // the same message in its language.
        if (path.startsWith(QLatin1String("/api/"))) {
            replyJson(socket, {{"error", text("lang_Web_TokenNeeded", false)}}, Status::Unauthorized);
            return true;
        }
        const QByteArray body = "<!DOCTYPE html><html lang=\"" + QByteArray(zh ? "zh" : "en")
                                + "\"><head><meta charset=\"utf-8\"><title>401</title></head><body><h1>"
                                + htmlEscape(text("lang_Web_Title", zh)) + "</h1><p id=\"refused\">"
                                + htmlEscape(text("lang_Web_TokenNeeded", zh)) + "</p></body></html>\n";
        reply(socket, Status::Unauthorized, "text/html; charset=utf-8", body,
              {{"WWW-Authenticate", "Bearer realm=\"dtu-cli serve\""}});
        return true;
    }
    }
    // Exact matches: a path with a trailing slash or in other letter case falls through to 404.
    // The view name passed to page() ends up in the HTML through @VIEW@.
    if (path == QLatin1String("/") || path == QLatin1String("/line"))
        page(request, socket, QStringLiteral("line"));
    else if (path == QLatin1String("/unit") || path == QLatin1String("/export") || path == QLatin1String("/shift"))
        page(request, socket, path.mid(1));
    else if (path == QLatin1String("/static/app.js"))
        reply(socket, Status::Ok, "text/javascript; charset=utf-8", resource(QStringLiteral("app.js")));
    else if (path == QLatin1String("/static/style.css"))
        reply(socket, Status::Ok, "text/css; charset=utf-8", resource(QStringLiteral("style.css")));
    else if (path == QLatin1String("/events"))
        events(request, socket);
    else if (path == QLatin1String("/api/line"))
        replyJson(socket, m_line.isEmpty() ? QJsonObject{{"db", "starting"}, {"stations", QJsonArray()}}
                                           : lineIn(m_line, chineseFor(request)));
    else if (path == QLatin1String("/api/units"))
        units(request, socket);
    else if (path == QLatin1String("/api/shift"))
        shift(request, socket);
    else if (path == QLatin1String("/api/export.csv"))
        exportCsv(request, socket);
    else
        reply(socket, Status::NotFound, "text/plain; charset=utf-8", "not found\n");
    return true;
}

void WebServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    reply(socket, Status::NotFound, "text/plain; charset=utf-8", "not found\n");
}

void WebServer::page(const QHttpServerRequest &request, QTcpSocket *socket, const QString &view)
{
    const bool zh = chineseFor(request);
    QJsonObject texts;
    // mid(5) drops "lang_", so "lang_Web_Title" reaches the script as "Web_Title".
    for (const char *key : kPageTexts)
        texts.insert(QString::fromLatin1(key).mid(5), text(key, zh));
    // Read by the script, never run: no inline script under the page's policy.
    const QByteArray json = QJsonDocument(texts).toJson(QJsonDocument::Compact).replace("<", "\\u003c");
    QByteArray html = resource(QStringLiteral("index.html"));
    html.replace("@LANG@", zh ? "zh" : "en");
    html.replace("@VIEW@", view.toLatin1());
    html.replace("@TITLE@", htmlEscape(text("lang_Web_Title", zh)));
    // Filled in last, so that a catalogue text which happens to contain one of the other markers
    // is not replaced in turn. Its "<" were escaped above, so a text cannot close the element that
    // holds the JSON.
    html.replace("@TEXTS@", json);
    reply(socket, Status::Ok, "text/html; charset=utf-8", html);
}

void WebServer::events(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Q_UNUSED(request);
    // No Content-Length is sent: the answer has no end, and the socket stays open for lineChanged
    // to write to.
    writeHead(socket, Status::Ok, {{"Content-Type", "text/event-stream; charset=utf-8"},
                                   {"Cache-Control", "no-store"},
                                   {"X-Accel-Buffering", "no"},
                                   {"Connection", "close"}});
    socket->write("retry: 1000\n\n");
    const int lang = chineseFor(request) ? 1 : 0;
    // A new listener gets the current state at once instead of waiting for the next change.
    // lineChanged sets m_line and both event texts together, so a line that is not empty has its
    // event ready.
    if (!m_line.isEmpty())
        socket->write(m_lineEvent[lang]);
    // The list does not own the socket. The entry turns null when the socket is destroyed, and
    // lineChanged clears such entries out.
    m_listeners[lang] << QPointer<QTcpSocket>(socket);
}

void WebServer::lineChanged(const QJsonObject &line)
{
    m_line = line;
    for (const int lang : {0, 1}) {
        // Rendered once per language and then written to each listener, so the cost of wording
        // does not grow with the number of open pages. The empty line at the end is what makes a
        // browser deliver the event.
        m_lineEvent[lang] =
            "event: line\ndata: " + QJsonDocument(lineIn(line, lang == 1)).toJson(QJsonDocument::Compact) + "\n\n";
        QList<QPointer<QTcpSocket>> &listeners = m_listeners[lang];
        // A destroyed socket's pointer equals a null one, so this drops the listeners that are
        // gone. A socket that is closing but not yet destroyed stays listed, hence the state test
        // below.
        listeners.removeAll(QPointer<QTcpSocket>());
        for (const QPointer<QTcpSocket> &s : std::as_const(listeners))
            if (s && s->state() == QAbstractSocket::ConnectedState)
                s->write(m_lineEvent[lang]);
    }
}

void WebServer::units(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString q = request.query().queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
    if (q.isEmpty() || q.size() > 200) {
        badRequest(socket, QStringLiteral("q: a number, registration packet, identity or list row (units.csv:17)"));
        return;
    }
    // Every attempt of the units the text names: by what any of them was
    // given or answered (its identity, its packet), whichever was searched.
    QString number, listName, listRow;
    // At most 18 digits, because a bigint ends at 9223372036854775807, which has 19; longer digits
    // are still searched as a packet or an identity. The row below is held to 9 digits for the
    // same reason, an integer ending at 2147483647.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    static const QRegularExpression row(QStringLiteral("^(.+):([0-9]{1,9})$"));
    if (digits.match(q).hasMatch())
        number = q;
    // The greedy first group takes up to the last colon: "a:b.csv:17" gives the list "a:b.csv" and
    // row 17. Text that does not fit leaves both strings null.
    const QRegularExpressionMatch m = row.match(q);
    if (m.hasMatch()) {
        listName = toDbText(m.captured(1));
        listRow = m.captured(2);
    }
    // Works in two steps: hit finds the attempts the text names, then the outer query adds those
    // sharing an identity or a packet with them. Empty ones are left out, or unrelated attempts
    // without an identity would be joined. The direct conditions are repeated outside so that a
    // hit with neither is still listed. Newest first is the order withChanges depends on.
    const QByteArray sql = QByteArray("WITH hit AS (SELECT identity, unit_id FROM dtu_attempts WHERE unit_id = $1 "
                                      "OR identity = $1 OR number = $2::bigint OR (list_name = $3 AND list_row = $4::integer)) "
                                      "SELECT ")
                           + kAttemptColumns
                           + ", profile, profile_sha256, values_sha256"
                             " FROM dtu_attempts WHERE identity IN (SELECT identity FROM hit WHERE identity <> '')"
                             " OR unit_id IN (SELECT unit_id FROM hit WHERE unit_id <> '')"
                             " OR unit_id = $1 OR identity = $1 OR number = $2::bigint"
                             " OR (list_name = $3 AND list_row = $4::integer)"
                             " ORDER BY time DESC, recorded DESC LIMIT 1000";
    // The answer comes after this method has returned, when the browser may have left. The
    // language is worked out now because the request will not exist by then.
    const QPointer<QTcpSocket> later(socket);
    const bool zh = chineseFor(request);
    m_db->query(sql, {toDbText(q), number, listName, listRow}, [later, zh](const WebRows &r) {
        if (!later)
            return;
        if (!r.ok) {
            // "down" means the database could not be reached or did not answer, "up" that it
            // refused this statement; the status is 503 for both.
            replyJson(later, {{"db", r.away ? "down" : "up"}, {"error", awayIn(r.why, zh)}}, Status::ServiceUnavailable);
            return;
        }
        replyJson(later, {{"db", "up"}, {"attempts", withChanges(r.rows, zh)}});
    });
}

// The range a request names: from= and to= (ISO 8601), or shift= now (the
// default), previous, today, or DATE/N (the Nth shift begun that day), by
// this PC's clock and the shifts' starts.
static bool shiftRange(const QUrlQuery &q, const QList<QTime> &starts, QDateTime *from, QDateTime *to, QString *name,
                       QString *why)
{
    const QString f = q.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded);
    const QString t = q.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded);
    const QString s = q.queryItemValue(QStringLiteral("shift"), QUrl::FullyDecoded);
    if (!f.isEmpty() || !t.isEmpty()) {
        if (!s.isEmpty()) {
            *why = QStringLiteral("shift: give a shift or from and to, not both");
            return false;
        }
        // Handles both ends alike. A bound that was left out is an invalid time and is refused
        // here, so giving from without to is an error and not an open range.
        for (const auto &[value, bound, out] : {std::tuple{f, "from", from}, std::tuple{t, "to", to}}) {
            *out = value.isEmpty() ? QDateTime() : parseTime(value);
            if (out->isValid() && qstrcmp(bound, "to") == 0 && isDay(value))
                *out = out->addDays(1);
            if (!out->isValid()) {
                *why = QStringLiteral("%1: a time in ISO 8601 (2026-12-14 or 2026-12-14T08:00:00+01:00), not '%2'")
                           .arg(QLatin1String(bound), value);
                return false;
            }
        }
        if (*from >= *to) {
            *why = QStringLiteral("to: a time after from");
            return false;
        }
        if (from->secsTo(*to) > qint64(kShiftDays) * 86400) {
            *why = QStringLiteral("to: at most %1 days after from").arg(kShiftDays);
            return false;
        }
        *name = QString();
        return true;
    }
    // Every shift start from the day before yesterday to tomorrow, in order.
    const QDate today = QDate::currentDate();
    // Spans five days around today, so that the shift before the current one and the start after
    // it are in the list whatever the hour.
    QList<QDateTime> all;
    for (int d = -2; d <= 2; ++d)
        for (const QTime &st : starts)
            all << QDateTime(today.addDays(d), st);
    const QDateTime now = QDateTime::currentDateTime();
    int current = 0;
    // Stops at the last start not later than now, which needs the starts in ascending order. With
    // starts 06:00, 14:00 and 22:00, at 09:00 it stops at index 6, today's 06:00; at 03:00 it
    // stops at index 5, yesterday's 22:00.
    while (current + 1 < all.size() && all.at(current + 1) <= now)
        ++current;
    static const QRegularExpression dated(QStringLiteral("^([0-9]{4}-[0-9]{2}-[0-9]{2})/([0-9]{1,2})$"));
    const QRegularExpressionMatch m = dated.match(s);
    if (s.isEmpty() || s == QLatin1String("now") || s == QLatin1String("previous")) {
        // Neither index leaves the list: the starts of the two days before today have passed, so
        // current is at least 1, and tomorrow's starts still follow it. For index 6 in the case
        // above, now is 06:00 to 14:00 and previous is 22:00 to 06:00.
        const int i = s == QLatin1String("previous") ? current - 1 : current;
        *from = all.at(i);
        *to = all.at(i + 1);
    } else if (s == QLatin1String("today")) {
        *from = QDateTime(today, starts.first());
        *to = QDateTime(today.addDays(1), starts.first());
    } else if (m.hasMatch() && QDate::fromString(m.captured(1), Qt::ISODate).isValid() && m.captured(2).toInt() >= 1
               && m.captured(2).toInt() <= starts.size()) {
        const QDate day = QDate::fromString(m.captured(1), Qt::ISODate);
        // N counts from 1. The last shift of a day ends at the next day's first start: with 06:00,
        // 14:00 and 22:00, 2026-12-14/3 runs from 22:00 on the 14th to 06:00 on the 15th.
        const int n = m.captured(2).toInt();
        *from = QDateTime(day, starts.at(n - 1));
        *to = n < starts.size() ? QDateTime(day, starts.at(n)) : QDateTime(day.addDays(1), starts.first());
    } else {
        *why = QStringLiteral("shift: now, previous, today or DATE/N (2026-12-14/2, N from 1 to %1), not '%2'")
                   .arg(starts.size()).arg(s);
        return false;
    }
    *name = s.isEmpty() ? QStringLiteral("now") : s;
    return true;
}

// Works out the range, lets kShiftSql count within it, then adds to the JSON the server built what
// the server cannot know: the wording, the range as asked for and the shift starts.
void WebServer::shift(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QDateTime from, to;
    QString name, why;
    if (!shiftRange(request.query(), m_shifts, &from, &to, &name, &why)) {
        badRequest(socket, why);
        return;
    }
    QStringList starts;
    for (const QTime &t : m_shifts)
        starts << t.toString(QStringLiteral("HH:mm"));
    // The offset is fixed into the text, for example "+01:00", so the database and the page read
    // the same instant whatever their own time zones.
    const QString fromText = from.toOffsetFromUtc(from.offsetFromUtc()).toString(Qt::ISODate);
    const QString toText = to.toOffsetFromUtc(to.offsetFromUtc()).toString(Qt::ISODate);
    // Rounds up, so a part of an hour counts as one: 28800 seconds give 8, 28801 give 9. The
    // statement numbers its hours from 0 at the range's start, which makes them 0 to hour_count -
    // 1.
    const int hours = int((from.secsTo(to) + 3599) / 3600);
    const QPointer<QTcpSocket> later(socket);
    const bool zh = chineseFor(request);
    m_db->query(kShiftSql, {fromText, toText}, [later, fromText, toText, hours, name, starts, zh](const WebRows &r) {
        if (!later)
            return;
        if (!r.ok || r.rows.isEmpty()) {
            replyJson(later, {{"db", r.away ? "down" : "up"}, {"error", awayIn(r.why, zh)}}, Status::ServiceUnavailable);
            return;
        }
        QJsonObject o = QJsonDocument::fromJson(r.rows.first().value(0).toUtf8()).object();
        // The records' texts as the stations gave them.
        for (const char *part : {"stations", "hours", "failures", "labels_owed"}) {
            QJsonArray rows = o.value(QLatin1String(part)).toArray();
            // The array and its rows are copies, so each changed row is stored back and the array
            // is put into o again after the loop.
            for (QJsonValueRef v : rows) {
                QJsonObject row = v.toObject();
                for (const char *key : {"station", "result", "failed_step", "unit_id", "identity"})
                    if (row.value(QLatin1String(key)).isString())
                        row.insert(QLatin1String(key), fromDbText(row.value(QLatin1String(key)).toString()));
                v = row;
            }
            o.insert(QLatin1String(part), rows);
        }
        // Read after the loop above, so result and failed step are already in the form the wording
        // functions are given elsewhere.
        QJsonArray failures = o.value(QStringLiteral("failures")).toArray();
        for (QJsonValueRef v : failures) {
            QJsonObject row = v.toObject();
            BenchRecord b;
            b.result = row.value(QStringLiteral("result")).toString();
            b.failedStep = row.value(QStringLiteral("failed_step")).toString();
            b.unit = row.value(QStringLiteral("unit")).toBool();
            // A count of many units has no one detail: the kind of failure; its step apart.
            const QString step = b.failedStep;
            b.failedStep.clear();
            const QJsonObject words = wordsOf(b, zh);
            const QString reason = words.value(QStringLiteral("reason")).toString();
            row.insert(QStringLiteral("words"),
                       QJsonObject{{"verdict", words.value(QStringLiteral("verdict"))},
                                   {"reason", reason},
                                   {"failed_step", stepText(step, wordsIn(zh))}});
            v = row;
        }
        o.insert(QStringLiteral("failures"), failures);
        o.insert(QStringLiteral("db"), QStringLiteral("up"));
        o.insert(QStringLiteral("from"), fromText);
        o.insert(QStringLiteral("to"), toText);
        o.insert(QStringLiteral("hour_count"), hours);
        o.insert(QStringLiteral("now"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        // Null when the range was given as from and to; otherwise the name asked for, with "now"
        // for an empty request.
        o.insert(QStringLiteral("shift"), name.isEmpty() ? QJsonValue() : QJsonValue(name));
        o.insert(QStringLiteral("shift_starts"), QJsonArray::fromStringList(starts));
        replyJson(later, o);
    });
}

void WebServer::exportCsv(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const Filter f = filterOf(request.query());
    if (!f.why.isEmpty()) {
        badRequest(socket, f.why);
        return;
    }
    // Page after page, each asked for once the last has left: the answer is
    // never held whole, whatever the count.
    struct Export {
        // Becomes null when the socket is destroyed, which is how the next reply learns that the
        // browser has left.
        QPointer<QTcpSocket> socket;
        Filter filter;
        QStringList after;   // time, recorded, id of the last row written
        bool started = false;
    };
    // Shared by the steps of the loop, which outlive this call: each holds a reference while its
    // statement is under way.
    const auto e = std::make_shared<Export>(Export{socket, f, {}, false});
    // Held in a shared pointer so that the step can start itself again. It captures that same
    // pointer, a cycle that would never be freed, so a path that ends the export has to set *next
    // to null.
    const auto next = std::make_shared<std::function<void()>>();
    *next = [this, e, next] {
        QStringList params = e->filter.params;
        QString where = e->filter.where;
        if (!e->after.isEmpty()) {
            // Continues after the last row written instead of using an offset, so attempts
            // recorded during the export do not shift the pages and repeat rows. The three values
            // go behind the filter's own: with 2 filter parameters n is 5 and they are $3, $4 and
            // $5.
            params << e->after;
            const int n = int(params.size());
            where += QStringLiteral(" AND (time, recorded, id) < ($%1::timestamptz, $%2::timestamptz, $%3::uuid)")
                         .arg(n - 2).arg(n - 1).arg(n);
        }
        // The sort order and the row comparison above must name the same three columns. The id
        // settles ties between equal times; without it, rows with the same times at a page's edge
        // could be lost or repeated. The two text columns become cells 21 and 22.
        const QByteArray sql = QByteArray("SELECT ") + kAttemptColumns + ", time::text AS page_time, recorded::text AS page_recorded FROM dtu_attempts WHERE "
                               + where.toUtf8() + " ORDER BY time DESC, recorded DESC, id DESC LIMIT "
                               + QByteArray::number(kPageRows);
        m_db->query(sql, params, [this, e, next](const WebRows &r) {
            QTcpSocket *s = e->socket;
            if (!s) {
                *next = nullptr;   // the loop holds itself: let it go
                return;
            }
            // The head waits for the first rows, so a database that is away at the start can still
            // be reported as 503. Once the head has gone out the status cannot change, and a later
            // failure can be told in the body alone.
            if (!e->started) {
                if (!r.ok) {
                    replyJson(s, {{"db", r.away ? "down" : "up"}, {"error", r.why}}, Status::ServiceUnavailable);
                    *next = nullptr;
                    return;
                }
                writeHead(s, Status::Ok, {{"Content-Type", "text/csv; charset=utf-8"},
                                          {"Content-Disposition", "attachment; filename=\"records.csv\""},
                                          {"Cache-Control", "no-store"},
                                          {"Connection", "close"}});
                e->started = true;
            }
            if (!r.ok) {
                // Cut short: a last line says so, where a reader cannot take it for a record.
                s->write("# the export stopped: " + r.why.toUtf8() + "\r\n");
                s->disconnectFromHost();
                *next = nullptr;
                return;
            }
            QList<BenchRecord> page;
            for (const QStringList &row : r.rows)
                page << recordOf(row);
            // The position is still empty on the first page and is set further down, so the order
            // of these steps is what keeps the header to one.
            s->write(recordsCsv(page, e->after.isEmpty()));   // the header once
            // A full page may be the last as well: with exactly 1000 rows the third statement
            // returns none, and the export ends here. Past this point the page holds rows, which
            // last() below needs.
            if (r.rows.size() < kPageRows) {
                s->disconnectFromHost();
                *next = nullptr;
                return;
            }
            // Cells 21 and 22 are the times as the server printed them, passed back as they came
            // so that no precision is lost in between; cell 0 is the id.
            const QStringList &last = r.rows.last();
            e->after = QStringList{last.value(21), last.value(22), last.value(0)};
            if (s->bytesToWrite() < kSocketBacklog) {
                (*next)();
                return;
            }
            // Asked for once the browser took most of what is written.
            auto *wait = new QObject(s);
            // A browser that leaves mid-export lets the loop go.
            connect(s, &QObject::destroyed, this, [next] { *next = nullptr; });
            // wait is the context of this connection, so deleting it also disconnects it. As a
            // child of the socket it goes with the socket if the browser leaves first.
            connect(s, &QTcpSocket::bytesWritten, wait, [s, wait, next] {
                if (s->bytesToWrite() >= kSocketBacklog / 4 || wait->property("done").toBool())
                    return;
                // deleteLater takes effect only back in the event loop, and bytesWritten may be
                // signalled again before that. The mark keeps a second signal from asking for the
                // same page twice.
                wait->setProperty("done", true);
                wait->deleteLater();
                (*next)();
            });
        });
    };
    (*next)();
}
