#pragma once
#include <QString>

// Bytes of the text (local 8-bit form) as upper-case hexadecimal, two digits a byte.
QString StrToHexText(const QString &text);
// Pairs of hexadecimal digits back to bytes; an odd last digit is ignored.
// A pair that is not hexadecimal throws AppError("'$xy' is not a valid integer value").
// The text ends at the first zero byte, as a field's text does.
QString HexTextToStr(const QString &hex);
