// Feeds arbitrary device replies through the three decodings.
#include "AppError.h"
#include "ReplyDecoder.h"
#include "DeviceText.h"

#include <cstdint>

namespace {
// Stands in for the panel: the setters drop what a decoder hands them, and values() returns v,
// which a run prepares before decoding.
class NullPanel : public PanelAccess
{
public:
    PanelValues values() const override { return v; }
    int comBaudIndex() const override { return 10; }
    void setComBaudIndex(int) override {}
    void setComParityIndex(int) override {}
    void setComByteIndex(int) override {}
    void setComStopIndex(int) override {}
    void setHeartbeatTime(const QString &) override {}
    void setWaitTime(const QString &) override {}
    void setWaitLen(const QString &) override {}
    void setRestartTime(const QString &) override {}
    void setHeartbeat(const QString &) override {}
    void setDevId(const QString &) override {}
    void keepPacketHex(Packet, const QString &) override {}
    void setRegMode0(bool) override {}
    void setWorkModeIndex(int) override {}
    void setApnIndex(int) override {}
    void SetApnFixed(const QString &) override {}
    void SetApnOther(const QString &) override {}
    // The length is tested first, so an empty name never reaches n[0]. "1" to "4" are links; "5"
    // and "12" are not.
    bool hasLink(const QString &n) const override { return n.size() == 1 && n[0] >= '1' && n[0] <= '4'; }
    void setLinkProtocolIndex(const QString &, int) override {}
    void setLinkHost(const QString &, const QString &) override {}
    void setLinkPort(const QString &, const QString &) override {}
    void setLinkEnabled(const QString &, bool) override {}
    PanelValues v;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Byte 0 carries the option bit, and size - 1 below would wrap round at zero.
    if (size < 1)
        return 0;
    NullPanel panel;
    panel.v.heartbeatHex = data[0] & 1;
    // The calls work from the inside out: closing OK, terminator, spaces, then quotes.
    const QString text = StripQuotes(StripSpaces(StripTerminator(StripClosingOk(
        deviceText(QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1)))))));
    // Each decoder gets the same text and the same panel. An AppError is an accepted answer to bad
    // text; another exception ends the run.
    for (auto decode : {decodeSpeedReply, decodeFormatReply, decodeSettingsReply}) {
        try {
            decode(text, panel);
        } catch (const AppError &) {
        }
    }
    return 0;
}
