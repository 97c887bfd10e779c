#pragma once
#include <QByteArray>
#include <QString>

// Bytes of the device as window text and back, losslessly.
//
// Bytes that form valid UTF-8 become their characters. Every other byte b
// (0x80 to 0xFF: a stray byte, a GBK byte, binary data) becomes the
// private-use character U+EF00 + b, which turns back into that same byte.
// UTF-8 that would itself read as one of those characters is taken byte by
// byte too, so deviceBytes(deviceText(b)) == b for any bytes b.
QString deviceText(const QByteArray &bytes);
QByteArray deviceBytes(const QString &text);

// True when the bytes read as ordinary text in an edit field: valid UTF-8,
// no stand-in characters and no control characters (a zero byte included).
bool isPlainText(const QByteArray &bytes);

// The stand-in character of a byte that is not text, and back.
constexpr char16_t kByteStandInBase = 0xEF00;
inline bool isByteStandIn(char32_t c) { return c >= 0xEF80 && c <= 0xEFFF; }
