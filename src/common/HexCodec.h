#pragma once
#include <QByteArray>
#include <QString>

// Bytes as upper-case hexadecimal, two digits a byte, no separator.
QString bytesToHexText(const QByteArray &bytes);
// The bytes of a field's text (see DeviceText.h) as hexadecimal.
QString StrToHexText(const QString &text);

// Pairs of hexadecimal digits back to bytes; an odd last digit is ignored.
// A pair that is not hexadecimal throws AppError("'$xy' is not a valid integer value").
QByteArray HexTextToBytes(const QString &hex);
// The same, as a field's text, which ends at the first zero byte.
QString HexTextToStr(const QString &hex);
