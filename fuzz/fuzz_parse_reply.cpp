// The reply parser as the serial link feeds it: receive bursts of any bytes,
// on top of sequence state set up by the first byte of the input.
//
// Input: byte 0 picks the state (bit 0 a write runs, bit 1 a read runs,
// bits 2-5 how many accepted replies come first, bit 6 the reply time-out
// fires at the end, bit 7 the HEX views are ticked); then bursts, each a
// two-byte length (taken modulo 1025) and its bytes.
#include "Comm.h"
#include "FuzzCommon.h"
#include "ModelPanel.h"
#include "Protocol.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

class FuzzView : public CommView
{
public:
    QString comNameText() const override { return name; }
    QString baudRateText() const override { return QStringLiteral("115200"); }
    int parityIndex() const override { return 0; }
    int byteIndex() const override { return 1; }
    int stopIndex() const override { return 0; }
    void setComCaption(const QString &) override {}
    void setComPicture(bool) override {}
    void addInfo(const QString &t) override { lines += t.size(); }
    QString name;
    qsizetype lines = 0;
};

class NoSwitch : public PortSwitcher
{
public:
    void copyDeviceLinesToPc(bool) override {}
};

struct Rig {
    Rig()
    {
        static int argc = 1;
        static char arg0[] = "fuzz_parse_reply";
        static char *argv[] = {arg0, nullptr};
        app = new QCoreApplication(argc, argv);
        int slave = -1;
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            abort();
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        keepSlave = slave;
        view.name = QString::fromLocal8Bit(name);
        comm = new Comm(&view);
        comm->OpenComm();
        if (!comm->PortIsOpen())
            abort();
    }
    // What the parser sent is read away, so the line never fills up.
    void drain()
    {
        char buf[4096];
        while (::read(master, buf, sizeof buf) > 0) {
        }
    }
    QCoreApplication *app;
    int master = -1, keepSlave = -1;
    FuzzView view;
    Comm *comm;
    NoSwitch noSwitch;
};

Rig &rig()
{
    static Rig r;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    Rig &r = rig();
    ModelPanel panel;
    panel.v = factoryPanel();
    panel.v.heartbeatHex = panel.v.devIdHex = data[0] & 0x80;
    {
        Protocol protocol(r.comm, &panel, &r.noSwitch, [&r](const QString &t) { r.view.addInfo(t); });
        protocol.setPortSwitchWaitMs(0);
        if (data[0] & 1)
            protocol.StartWrite();
        if (data[0] & 2)
            protocol.StartRead();
        for (int i = 0; i < ((data[0] >> 2) & 15); ++i)
            protocol.ParseReply("\r\n+CIPR:9600\r\n\r\nOK\r\n");
        size_t at = 1;
        while (at + 2 <= size) {
            const size_t len = (size_t(data[at]) | size_t(data[at + 1]) << 8) % 1025;
            at += 2;
            const size_t n = len < size - at ? len : size - at;
            protocol.ParseReply(fuzzBytes(data + at, n));
            at += n;
            FUZZ_CHECK(protocol.WriteStep() >= 0 && protocol.WriteStep() <= 14);
            FUZZ_CHECK(protocol.ReadStep() >= 0 && protocol.ReadStep() <= 3);
        }
        if (data[0] & 0x40)
            protocol.tmr_TimeOutTimer();
        if (data[0] & 0x40)
            FUZZ_CHECK(!protocol.WriteInProgress() && !protocol.ReadInProgress());
    }
    r.comm->StopReplyTimeout();
    r.drain();
    return 0;
}
