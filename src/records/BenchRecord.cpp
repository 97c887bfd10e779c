/*
 * Holds the rules that sort a bench attempt by its result text, and carries a record to JSON and
 * back. Empty texts and unset numbers go out as null and come back as the record's own defaults.
 * The reader checks ranges on the number and the seconds, since its input may be a line read from
 * disk. A key changed in recordJson must change in recordFromJson too, or that field silently
 * returns to its default.
 */
#include "BenchRecord.h"

#include <QJsonArray>
#include <QUuid>

#include <cmath>

// Compares the exact result text. The failure filter and one index in the database code name the
// same two words, so a new passing result has to be added there as well.
bool BenchRecord::passed() const
{
    return result == QLatin1String("ok") || result == QLatin1String("verified");
}

bool BenchRecord::notWritten() const
{
    static const QStringList kStationsOwn = {
        QStringLiteral("database unreachable"), QStringLiteral("no number left"), QStringLiteral("no row left"),
        QStringLiteral("counter not saved"),    QStringLiteral("log not writable"), QStringLiteral("list not kept"),
    };
    // An attempt whose action is "label" is never counted here, whatever its result says.
    return action != QLatin1String("label") && kStationsOwn.contains(result);
}

// The id goes into the uuid primary key of the attempts table, where an insert with a known id
// does nothing. That is what lets an attempt be delivered twice and recorded once, so an id must
// stay with its attempt.
QString newAttemptId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

namespace {
// Reading null back with toString() gives an empty string, so the round trip loses nothing.
QJsonValue orNull(const QString &s)
{
    return s.isEmpty() ? QJsonValue() : QJsonValue(s);
}
} // namespace

// The keys "passed" and "version" are written for readers of the JSON; recordFromJson ignores
// both. The record's reached flag is not written, so it is false in a record read back.
QJsonObject recordJson(const BenchRecord &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), r.id);
    o.insert(QStringLiteral("time"), r.when.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("station"), orNull(r.station));
    o.insert(QStringLiteral("port"), r.port);
    o.insert(QStringLiteral("action"), r.action);
    o.insert(QStringLiteral("result"), r.result);
    o.insert(QStringLiteral("passed"), r.passed());
    o.insert(QStringLiteral("unit_id"), r.unitId);
    o.insert(QStringLiteral("identity"), orNull(r.identity));
    o.insert(QStringLiteral("list"), orNull(r.listName));
    o.insert(QStringLiteral("row"), r.listRow > 0 ? QJsonValue(r.listRow) : QJsonValue());
    // JSON numbers are doubles here, exact for whole numbers up to 2^53, the same limit the reader
    // applies. Number 0 is valid and is written; only a negative one becomes null.
    o.insert(QStringLiteral("number"), r.number >= 0 ? QJsonValue(double(r.number)) : QJsonValue());
    o.insert(QStringLiteral("number_fate"), orNull(r.numberFate));
    o.insert(QStringLiteral("series"), orNull(r.series));
    o.insert(QStringLiteral("rework"), r.rework);
    // Rounded to milliseconds: 12.34567 times 1000 rounds to 12346 and is written as 12.346.
    o.insert(QStringLiteral("seconds"), std::round(r.seconds * 1000) / 1000.0);
    o.insert(QStringLiteral("failed_step"), orNull(r.failedStep));
    QJsonArray diffs;
    for (const Difference &d : r.differenceList)
        diffs.append(QJsonObject{{QStringLiteral("field"), d.field},
                                 {QStringLiteral("written"), d.written},
                                 {QStringLiteral("read_back"), d.readBack}});
    o.insert(QStringLiteral("differences"), diffs);
    // The wording goes out only when there are no structured differences, such as the settings a
    // read missed; otherwise the reader rebuilds it from the array.
    if (diffs.isEmpty() && !r.differences.isEmpty())
        o.insert(QStringLiteral("note"), r.differences);
    o.insert(QStringLiteral("speed_found"), r.speedFound > 0 ? QJsonValue(double(r.speedFound)) : QJsonValue());
    o.insert(QStringLiteral("profile"), orNull(r.profilePath));
    o.insert(QStringLiteral("profile_sha256"), orNull(r.profileSha256));
    o.insert(QStringLiteral("values_sha256"), orNull(r.valuesSha256));
    o.insert(QStringLiteral("unit"), r.unit);
    o.insert(QStringLiteral("version"), QStringLiteral(DTU_VERSION));
    return o;
}

BenchRecord recordFromJson(const QJsonObject &o)
{
    BenchRecord r;
    r.id = o.value(QStringLiteral("id")).toString();
    r.when = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    r.station = o.value(QStringLiteral("station")).toString();
    r.port = o.value(QStringLiteral("port")).toString();
    r.action = o.value(QStringLiteral("action")).toString();
    r.result = o.value(QStringLiteral("result")).toString();
    r.unitId = o.value(QStringLiteral("unit_id")).toString();
    r.identity = o.value(QStringLiteral("identity")).toString();
    r.listName = o.value(QStringLiteral("list")).toString();
    r.listRow = o.value(QStringLiteral("row")).toInt();
    // A number read back from a spool line is a number a unit could hold.
    const double number = o.value(QStringLiteral("number")).toDouble(-1);
    // A missing or null number reads as -1. The upper bound is checked before the cast, because
    // converting a double that qint64 cannot hold is undefined behaviour. A fraction is cut off,
    // so 7.9 gives 7.
    r.number = number >= 0 && number <= 9007199254740992.0 ? qint64(number) : -1;
    r.numberFate = o.value(QStringLiteral("number_fate")).toString();
    r.series = o.value(QStringLiteral("series")).toString();
    r.rework = o.value(QStringLiteral("rework")).toBool();
    // A time a unit can take (not one no double holds once in milliseconds).
    const double seconds = o.value(QStringLiteral("seconds")).toDouble();
    // A value outside the range becomes 0 and the rest of the record is kept.
    r.seconds = std::isfinite(seconds) && seconds >= 0 && seconds < 1e9 ? seconds : 0;
    r.failedStep = o.value(QStringLiteral("failed_step")).toString();
    QStringList words;
    for (const QJsonValue &v : o.value(QStringLiteral("differences")).toArray()) {
        const QJsonObject d = v.toObject();
        r.differenceList.append({d.value(QStringLiteral("field")).toString(), d.value(QStringLiteral("written")).toString(),
                                 d.value(QStringLiteral("read_back")).toString()});
        words << r.differenceList.last().field + QStringLiteral(": ") + r.differenceList.last().written
                     + QStringLiteral(" -> ") + r.differenceList.last().readBack;
    }
    // One entry gives "DevID: 1 -> 2", and several are joined with "; ". The database history
    // builds the same wording, so both sources read alike.
    r.differences = words.isEmpty() ? o.value(QStringLiteral("note")).toString() : words.join(QStringLiteral("; "));
    r.speedFound = qint32(o.value(QStringLiteral("speed_found")).toInt());
    r.profilePath = o.value(QStringLiteral("profile")).toString();
    r.profileSha256 = o.value(QStringLiteral("profile_sha256")).toString();
    r.valuesSha256 = o.value(QStringLiteral("values_sha256")).toString();
    r.unit = o.value(QStringLiteral("unit")).toBool();
    return r;
}
