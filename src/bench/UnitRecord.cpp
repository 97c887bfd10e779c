/*
 * Turns the facts of an ended attempt into the record kept of it. makeUnitRecord copies the plain
 * facts and leaves the judgements (counted as a unit, the number's fate, values on record) to
 * UnitRules. makeLabelFailedRecord starts from such a finished record and resets what belonged to
 * the attempt itself.
 */
#include "UnitRecord.h"

#include <QCryptographicHash>
#include <QFileInfo>

// The values written, as a hash: the records say what a unit got without
// holding its APN password.
static QString valuesHash(const PanelValues &v)
{
    // The order and set of these fields are part of the hash: change either, and equal values no
    // longer match hashes already on record.
    const QByteArray text = QStringList{v.apnText, v.heartbeatTime, v.waitTime, v.waitLen, v.restartTime, v.heartbeat,
                                        QString::number(v.heartbeatHex), v.devId, QString::number(v.devIdHex),
                                        QString::number(v.regMode0), QString::number(v.workModeIndex), v.cipMux,
                                        v.cipMode, v.comBaudText, QString::number(v.comParityIndex),
                                        QString::number(v.comByteIndex), QString::number(v.comStopIndex)}
                                .join(QLatin1Char('\n'))
                                .toUtf8();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(text);
    for (const LinkValues &l : v.links)
        h.addData(QStringList{QString::number(l.enabled), l.host, l.port, l.protocol}.join(QLatin1Char('\n')).toUtf8());
    return QString::fromLatin1(h.result().toHex());
}

BenchRecord makeUnitRecord(const AttemptEnd &a)
{
    BenchRecord r;
    r.id = newAttemptId();
    r.reached = a.reached;
    r.when = a.when;
    r.station = a.station;
    r.port = a.port;
    r.action = a.action;
    r.result = a.result;
    // notWritten() is asked of the record being filled, so it sees only the fields assigned above.
    r.unit = UnitRules::countsAsUnit(a.unitAttempt, a.fromPowerUp, r.reached, r.notWritten());
    r.number = a.number;
    r.numberFate = UnitRules::numberFateText(a.numberFate);
    // 0 is a real number; only a negative one leaves the series empty.
    r.series = a.number >= 0 ? a.series : QString();
    if (a.hasRow) {
        r.listName = QFileInfo(a.listPath).fileName();
        r.listRow = a.listRow;
    }
    r.rework = a.rework;
    r.unitId = a.unitId;
    r.identity = a.identity;
    r.failedStep = a.failedStep;
    r.differenceList = a.differences;
    QStringList d;
    for (const Difference &x : a.differences)
        d << x.field + QStringLiteral(": ") + x.written + QStringLiteral(" -> ") + x.readBack;
    // A note replaces only this text, as in "Port1: 80 -> 81"; differenceList keeps the
    // differences either way.
    r.differences = a.note.isEmpty() ? d.join(QStringLiteral("; ")) : a.note;
    r.seconds = a.seconds;
    r.speedFound = a.speedFound;
    r.profilePath = a.profilePath;
    r.profileSha256 = a.profileSha256;
    if (UnitRules::valuesOnRecord(a.action, r.reached, a.writeStarted))
        r.valuesSha256 = valuesHash(a.written);
    return r;
}

BenchRecord makeLabelFailedRecord(const BenchRecord &unit, const QString &why)
{
    BenchRecord r = unit;
    r.id = newAttemptId();
    r.when = QDateTime::currentDateTime();
    r.action = QStringLiteral("label");
    r.result = QStringLiteral("label failed");
    r.differences = why;
    r.differenceList.clear();
    r.failedStep.clear();
    // The copied unit may already count in the yield; this keeps it from counting twice.
    r.unit = false;
    r.reached = false;
    r.rework = false;
    r.numberFate.clear();
    return r;
}
