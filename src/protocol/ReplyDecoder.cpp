/*
 * Turns the device's replies into calls on a panel. The speed and format decoders take one
 * "+KEY:value" text without spaces, quotes or line ends but with its OK still attached; the
 * settings decoder takes many such groups with the closing OK already removed. A group with an
 * unknown key is passed over, while a malformed number or missing item throws AppError, and what
 * was applied before it stays in the panel. speedReported() stands apart: it works on raw lines
 * and touches no panel.
 */
#include "ReplyDecoder.h"
#include "AppError.h"
#include "Commands.h"
#include "DeviceText.h"
#include "HexCodec.h"

// Removes each CR LF pair wherever it stands; a lone CR or LF stays.
QString StripTerminator(const QString &text)
{
    QString t = text;
    return t.remove(QStringLiteral("\r\n"));
}

QString StripSpaces(const QString &text)
{
    QString t = text;
    return t.remove(QLatin1Char(' '));
}

QString StripQuotes(const QString &text)
{
    QString t = text;
    return t.remove(QLatin1Char('"'));
}

// Positions count from 1 and both ends are included: 2 to 4 of "+ICF:3,3OK" gives "ICF". An end
// beyond the text is cut to it.
QString CopyRange(const QString &text, int first, int last)
{
    if (last < first)
        return QString();
    const int from = qMax(first, 1);
    return text.mid(from - 1, last - from + 1);
}

// Only an OK on a line of its own counts: "AB", a line end and "OK" lose the OK, while a last
// value such as "BOOK" stays whole. Text without a closing OK comes back unchanged, trailing line
// ends included.
QString StripClosingOk(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && (text.at(end - 1) == QLatin1Char('\r') || text.at(end - 1) == QLatin1Char('\n')))
        --end;
    if (end < 2 || text.mid(end - 2, 2) != QLatin1String("OK"))
        return text;
    if (end > 2 && text.at(end - 3) != QLatin1Char('\r') && text.at(end - 3) != QLatin1Char('\n'))
        return text;
    return text.left(end - 2);
}

namespace {

struct KeyValue {
    QString key, value;
};

// The value stops two characters before the end, where the glued OK stands: in "+CIPR:9600OK" the
// plus is at 1 and the colon at 6, so the key is 2 to 5, "CIPR", and the value 7 to 10, "9600".
// Without a colon the key is empty and the callers ignore the reply.
KeyValue keyAndValue(const QString &text)
{
    const int p = int(text.indexOf(QLatin1Char('+'))) + 1;
    const int c = int(text.indexOf(QLatin1Char(':'))) + 1;
    return {CopyRange(text, p + 1, c - 1), CopyRange(text, c + 1, int(text.size()) - 2)};
}

[[noreturn]] void fail(const QString &why)
{
    throw AppError(why);
}

int digitAt(const QString &value, int index)
{
    // isDigit() also accepts digits of other scripts, from which the subtraction below would make
    // large numbers; the bound keeps to 0 to 9.
    if (index >= value.size() || !value.at(index).isDigit() || value.at(index).unicode() > '9')
        fail(QStringLiteral("'%1' is not a valid integer value").arg(value.mid(index, 1)));
    return value.at(index).unicode() - '0';
}

int toInteger(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok)
        fail(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

// A short list ends in an AppError that ParseReply can report, where QStringList's own at()
// requires a valid index. The reference lives only as long as the list.
const QString &at(const QStringList &values, int i)
{
    if (i >= values.size())
        fail(QStringLiteral("List index out of bounds (%1)").arg(i));
    return values.at(i);
}

// A packet as the device reports it, in hexadecimal: unchanged into a field
// that shows hex, decoded into one that shows text, unless its bytes are no
// plain text; then the field keeps the hex and its HEX view goes on.
void applyPacket(Packet which, const QString &hex, bool fieldIsHex, PanelAccess &panel)
{
    if (fieldIsHex) {
        which == Packet::Heartbeat ? panel.setHeartbeat(hex) : panel.setDevId(hex);
        return;
    }
    // "4C4F47" becomes the three bytes of "LOG" and is shown as that text.
    const QByteArray bytes = HexTextToBytes(hex);
    if (!isPlainText(bytes)) {
        panel.keepPacketHex(which, hex);
        return;
    }
    const QString text = deviceText(bytes);
    which == Packet::Heartbeat ? panel.setHeartbeat(text) : panel.setDevId(text);
}

// Items are taken by position, and most settings are guarded by the list's size, so a shorter
// reply leaves the remaining fields as they were.
void applyGroup(TMyStrSel key, const QStringList &v, PanelAccess &panel)
{
    switch (key) {
    case TMyStrSel::CIPCFG:
        if (v.size() > 1) panel.setHeartbeatTime(v.at(1));
        if (v.size() > 3) panel.setWaitTime(v.at(3));
        if (v.size() > 4) panel.setWaitLen(v.at(4));
        if (v.size() > 5) panel.setRestartTime(v.at(5));
        break;
    case TMyStrSel::CIPPACK: {
        const QString &kind = at(v, 0);
        if (kind != QLatin1String("0") && kind != QLatin1String("1"))
            break;
        if (v.size() < 2)
            break;
        // The panel is asked only for its HEX views, which decide the form the packet is shown in.
        const PanelValues pv = panel.values();
        if (kind == QLatin1String("0")) {
            applyPacket(Packet::Heartbeat, v.at(1), pv.heartbeatHex, panel);
        } else {
            applyPacket(Packet::DevId, v.at(1), pv.devIdHex, panel);
            if (v.size() >= 3)
                panel.setRegMode0(v.at(2) == QLatin1String("0"));
        }
        break;
    }
    case TMyStrSel::CIMOD: {
        QString mode = at(v, 0);
        // An OK glued to the mode would make the number unreadable: "2OK" has to become "2".
        mode.remove(QStringLiteral("OK"));
        panel.setWorkModeIndex(toInteger(mode));
        break;
    }
    // Known keys, but the read leaves the panel's two raw commands as they are.
    case TMyStrSel::CIPMODE:
    case TMyStrSel::CIPMUX:
        break;
    case TMyStrSel::CSTT: {
        const QString &apn = at(v, 0);
        panel.apnReported(v);
        if (apn == QLatin1String("CMNET") || apn == QLatin1String("UNINET")) {
            panel.setApnIndex(apn == QLatin1String("CMNET") ? 0 : 1);
            // Another name needs at least three items to be shown. Exactly three, all filled, are
            // joined with commas; with an empty second or third, or with more items, the first
            // stands alone.
            panel.SetApnFixed(apn);
        } else if (v.size() >= 3) {
            if (v.size() == 3 && !v.at(1).isEmpty() && !v.at(2).isEmpty())
                panel.SetApnOther(apn + QLatin1Char(',') + v.at(1) + QLatin1Char(',') + v.at(2));
            else
                panel.SetApnOther(apn);
        }
        break;
    }
    case TMyStrSel::CIPSTART: {
        if (v.isEmpty())
            break;
        const QString &n = v.at(0);
        const QString proto = v.size() > 1 ? v.at(1).toUpper() : QString();
        // -1 marks a missing or unknown protocol, which leaves the link's choice as it is.
        // "1,tcp,host,2317,0" sets link 1 to index 0, fills host and port and switches the link
        // off; any flag other than "0" switches it on.
        const int protoIndex = proto == QLatin1String("TCP") ? 0 : proto == QLatin1String("UDP") ? 1 : -1;
        // Only a value that is applied needs the link's controls.
        if ((protoIndex >= 0 || v.size() > 2) && !panel.hasLink(n))
            fail(QStringLiteral("No network link %1").arg(n));
        if (protoIndex >= 0)
            panel.setLinkProtocolIndex(n, protoIndex);
        if (v.size() > 2) panel.setLinkHost(n, v.at(2));
        if (v.size() > 3) panel.setLinkPort(n, v.at(3));
        if (v.size() > 4) panel.setLinkEnabled(n, v.at(4) != QLatin1String("0"));
        break;
    }
    }
}

} // namespace

void decodeSpeedReply(const QString &text, PanelAccess &panel)
{
    const KeyValue kv = keyAndValue(text);
    if (kv.key != QLatin1String("CIPR"))
        return;
    // A rate not in the list gives index -1; the panel then gets back the index it had, and the
    // setting is reported as not read.
    const int remembered = panel.comBaudIndex();
    const int i = baudIndexOf(kv.value);
    panel.setComBaudIndex(i >= 0 ? i : remembered);
    if (i < 0)
        panel.notReported("BaudRate");
}

// The digits are read at 0 and 2, with a separator between: "3,3" gives byte index 1, stop index 0
// and parity index 0. Digits without a case leave their fields alone.
void decodeFormatReply(const QString &text, PanelAccess &panel)
{
    const KeyValue kv = keyAndValue(text);
    if (kv.key != QLatin1String("ICF"))
        return;
    switch (digitAt(kv.value, 0)) {
    case 1: panel.setComByteIndex(1); panel.setComStopIndex(1); break;
    case 3: panel.setComByteIndex(1); panel.setComStopIndex(0); break;
    case 4: panel.setComByteIndex(0); panel.setComStopIndex(1); break;
    case 5: panel.setComByteIndex(0); panel.setComStopIndex(0); break;
    default: break;
    }
    switch (digitAt(kv.value, 2)) {
    case 0: panel.setComParityIndex(1); break;
    case 1: panel.setComParityIndex(2); break;
    case 3: panel.setComParityIndex(0); break;
    default: break;
    }
}

// Cuts at plus, then colon, then comma. The leading plus yields an empty first group, which is
// skipped. Groups apply in the order they come, so a repeated key overwrites what the earlier one
// set.
void decodeSettingsReply(const QString &text, PanelAccess &panel)
{
    for (const QString &group : splitList(text, QLatin1Char('+'))) {
        if (group.isEmpty())
            continue;
        const QStringList parts = splitList(group, QLatin1Char(':'));
        if (parts.size() < 2)
            continue;
        const std::optional<TMyStrSel> key = strSelFromName(parts.at(0));
        if (!key)
            continue;
        applyGroup(*key, splitList(parts.at(1), QLatin1Char(',')), panel);
    }
}

// The first line with the tag decides, and it counts only once a later line holds OK; until then
// the result is empty. Noise before the tag does no harm: "x+CIPR: 9600" followed by "OK" gives
// "9600".
std::optional<QString> speedReported(const QList<QByteArray> &lines)
{
    static const QByteArray tag("+CIPR:");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype at = lines.at(i).indexOf(tag);
        if (at < 0)
            continue;
        for (qsizetype j = i + 1; j < lines.size(); ++j)
            if (lines.at(j).contains("OK"))
                return QString::fromLatin1(lines.at(i).mid(at + tag.size()).trimmed());
        return std::nullopt;
    }
    return std::nullopt;
}
