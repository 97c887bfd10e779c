/*
 * Builds a panel whose values cannot be mistaken for a device's answer and, after a write,
 * compares what was sent with what was read back into that panel. Call readBackPanel first, read
 * the device into the result, then hand it to compareWithDevice with the values written. Text and
 * index fields that the read did not fill still carry the markers set here (the text \x01, the
 * index -2), so they come out as differences with an empty device side. APN items and packets are
 * brought to one form before they are compared.
 */
#include "Verify.h"
#include "Commands.h"
#include "DeviceText.h"
#include "HexCodec.h"

namespace {

// With hex on, the field's hexadecimal text is decoded; text the decoder throws on gives the bytes
// of the text itself. Working on bytes lets compareWithDevice match a packet written as text with
// the hexadecimal read back.
QByteArray packetBytes(const QString &field, bool hex)
{
    if (!hex)
        return deviceBytes(field);
    try {
        return HexTextToBytes(field);
    } catch (const std::exception &) {
        return deviceBytes(field);   // sent unchanged as it stood
    }
}

// Pads to three items, so that a written "net" and a reported "net,," compare equal; a longer list
// keeps its extra items.
QStringList apnItems(QStringList items)
{
    while (items.size() < 3)
        items << QString();
    return items;
}

// Items after the second are replaced by one "****": "net,user,x" is shown as "net,user,****".
// When they alone differ, both sides of the Difference read the same.
QString shownApn(QStringList items)
{
    if (items.size() > 2)
        items = items.mid(0, 2) << QStringLiteral("****");
    return items.join(QLatin1Char(','));
}

} // namespace

ValuesPanel readBackPanel()
{
    DeviceSettings s;
    s.devIdHex = s.heartbeatHex = true;
    // Nothing the device reports may pass for a value it did not report.
    s.apnText = s.devId = s.heartbeat = s.heartbeatTime = s.waitTime = s.waitLen = s.restartTime = QStringLiteral("\x01");
    // -2 and not -1, because compareWithDevice gives an unknown written protocol the index -1, and
    // an unreported one would then look equal to it.
    s.baudIndex = s.parityIndex = s.byteIndex = s.stopIndex = s.workModeIndex = -2;
    for (DeviceSettings::Link &l : s.links) {
        l.host = l.port = QStringLiteral("\x01");
        l.protocolIndex = -2;
        l.enabled = false;
    }
    return ValuesPanel(s);
}

QList<Difference> compareWithDevice(const PanelValues &w, const ValuesPanel &back)
{
    const DeviceSettings &r = back.s;
    QList<Difference> out;
    auto text = [&](const char *field, const QString &written, const QString &read) {
        if (written != read)
            out.append({QLatin1String(field), written, read == QStringLiteral("\x01") ? QString() : read});
    };
    auto number = [&](const QString &field, int written, int read, const QStringList &names) {
        if (written == read)
            return;
        auto name = [&names](int i) { return i >= 0 && i < names.size() ? names.at(i) : QString(); };
        out.append({field, name(written), name(read)});
    };

    const QStringList wrote = apnItems(splitList(w.apnText));
    // An empty report stays an empty list and is not padded: three empty items would equal an
    // empty written APN and hide that nothing was reported.
    const QStringList reported = back.reportedApn.isEmpty() ? QStringList() : apnItems(back.reportedApn);
    if (wrote != reported)
        out.append({QStringLiteral("APN Str"), shownApn(wrote), shownApn(reported)});

    text("HeartbeatTime", w.heartbeatTime, r.heartbeatTime);
    text("WaitTime", w.waitTime, r.waitTime);
    text("WaitLength", w.waitLen, r.waitLen);
    text("RestartTime", w.restartTime, r.restartTime);
    // A packet differs in its bytes; it is shown as its field shows it (text or hexadecimal).
    auto packet = [&](const char *field, const QString &written, bool hex, const QString &read) {
        const QByteArray bytes = packetBytes(written, hex);
        const bool missing = read == QStringLiteral("\x01");
        const QByteArray back = missing ? QByteArray() : packetBytes(read, true);
        // An unreported packet is a difference even when the written one is empty, though both
        // then have no bytes.
        if (!missing && bytes == back)
            return;
        if (hex)
            out.append({QLatin1String(field), bytesToHexText(bytes), missing ? QString() : read.toUpper()});
        else
            out.append({QLatin1String(field), deviceText(bytes), missing ? QString() : deviceText(back)});
    };
    packet("HeartbeatFormat", w.heartbeat, w.heartbeatHex, r.heartbeat);
    packet("DevID", w.devId, w.devIdHex, r.devId);
    const QStringList modes{QStringLiteral("0"), QStringLiteral("1")};
    if (w.regMode0 != r.regMode0)
        out.append({QStringLiteral("RegMode"), modes.at(w.regMode0 ? 0 : 1), modes.at(r.regMode0 ? 0 : 1)});
    number(QStringLiteral("WorkMode"), w.workModeIndex, r.workModeIndex,
           {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});

    const QStringList protocols{QStringLiteral("TCP"), QStringLiteral("UDP")};
    for (int n = 1; n <= 4; ++n) {
        const LinkValues &wl = w.links[n - 1];
        const DeviceSettings::Link &rl = r.links[n - 1];
        const QString s = QString::number(n);
        if (wl.enabled != rl.enabled)
            out.append({QStringLiteral("enable") + s, wl.enabled ? modes.at(1) : modes.at(0), rl.enabled ? modes.at(1) : modes.at(0)});
        if (wl.host != rl.host)
            out.append({QStringLiteral("IP") + s, wl.host, rl.host == QStringLiteral("\x01") ? QString() : rl.host});
        if (wl.port != rl.port)
            out.append({QStringLiteral("Port") + s, wl.port, rl.port == QStringLiteral("\x01") ? QString() : rl.port});
        number(QStringLiteral("Protocol") + s, int(protocols.indexOf(wl.protocol.toUpper())), rl.protocolIndex, protocols);
    }

    // The device's serial line, as it reports it.
    QStringList bauds;
    for (const char *b : kBaudRates)
        bauds << QLatin1String(b);
    number(QStringLiteral("BaudRate"), baudIndexOf(w.comBaudText), r.baudIndex, bauds);
    number(QStringLiteral("Parity"), w.comParityIndex, r.parityIndex,
           {QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN")});
    number(QStringLiteral("Byte"), w.comByteIndex, r.byteIndex, {QStringLiteral("7"), QStringLiteral("8")});
    number(QStringLiteral("Stop"), w.comStopIndex, r.stopIndex, {QStringLiteral("1"), QStringLiteral("2")});
    return out;
}
