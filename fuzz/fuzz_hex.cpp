// The hexadecimal codec and the byte rule: bytes to hex and back, a field's
// text to hex and back, and hex text of any characters.
#include "AppError.h"
#include "DeviceText.h"
#include "FuzzCommon.h"
#include "HexCodec.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    FUZZ_CHECK(HexTextToBytes(bytesToHexText(bytes)) == bytes);
    const QString text = deviceText(bytes);
    FUZZ_CHECK(deviceBytes(text) == bytes);
    const qsizetype nul = bytes.indexOf('\0');
    FUZZ_CHECK(HexTextToStr(StrToHexText(text)) == deviceText(nul < 0 ? bytes : bytes.left(nul)));
    if (isPlainText(bytes))
        FUZZ_CHECK(!text.contains(QChar(0)) && deviceText(deviceBytes(text)) == text);
    try {
        const QByteArray got = HexTextToBytes(QString::fromLatin1(bytes));
        FUZZ_CHECK(got.size() == bytes.size() / 2);
    } catch (const AppError &e) {
        FUZZ_CHECK(e.message().endsWith(QLatin1String("' is not a valid integer value")));
    }
    return 0;
}
