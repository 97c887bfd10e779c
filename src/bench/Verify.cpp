#include "Verify.h"
#include "Commands.h"
#include "DeviceText.h"
#include "HexCodec.h"

namespace {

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

QStringList apnItems(QStringList items)
{
    while (items.size() < 3)
        items << QString();
    return items;
}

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
    const QStringList reported = back.reportedApn.isEmpty() ? QStringList() : apnItems(back.reportedApn);
    if (wrote != reported)
        out.append({QStringLiteral("APN Str"), shownApn(wrote), shownApn(reported)});

    text("HeartbeatTime", w.heartbeatTime, r.heartbeatTime);
    text("WaitTime", w.waitTime, r.waitTime);
    text("WaitLength", w.waitLen, r.waitLen);
    text("RestartTime", w.restartTime, r.restartTime);
    const QByteArray hb = packetBytes(w.heartbeat, w.heartbeatHex);
    if (r.heartbeat == QStringLiteral("\x01") || hb != packetBytes(r.heartbeat, true))
        out.append({QStringLiteral("HeartbeatFormat"), bytesToHexText(hb),
                    r.heartbeat == QStringLiteral("\x01") ? QString() : r.heartbeat.toUpper()});
    const QByteArray id = packetBytes(w.devId, w.devIdHex);
    if (r.devId == QStringLiteral("\x01") || id != packetBytes(r.devId, true))
        out.append({QStringLiteral("DevID"), bytesToHexText(id), r.devId == QStringLiteral("\x01") ? QString() : r.devId.toUpper()});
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
