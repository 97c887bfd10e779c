/*
 * Converts between bytes, hexadecimal digits and field text. The text functions go through
 * deviceBytes and deviceText, so bytes that are not text survive the trip.
 */
#include "HexCodec.h"
#include "AppError.h"
#include "DeviceText.h"

QString bytesToHexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QString StrToHexText(const QString &text)
{
    return bytesToHexText(deviceBytes(text));
}

static int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

QByteArray HexTextToBytes(const QString &hex)
{
    QByteArray bytes;
    const qsizetype pairs = hex.size() / 2;
    bytes.reserve(pairs);
    for (qsizetype i = 0; i < pairs; ++i) {
        const int hi = hexDigit(hex.at(2 * i));
        const int lo = hexDigit(hex.at(2 * i + 1));
        if (hi < 0 || lo < 0)
            throw AppError(QStringLiteral("'$%1' is not a valid integer value").arg(hex.mid(2 * i, 2)));
        // "4F" gives 4 * 16 + 15 = 79.
        bytes.append(char(hi * 16 + lo));
    }
    return bytes;
}

QString HexTextToStr(const QString &hex)
{
    // All pairs are converted before the cut, so a bad pair after a zero byte still throws.
    // "410042" gives "A".
    QByteArray bytes = HexTextToBytes(hex);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return deviceText(bytes);
}
