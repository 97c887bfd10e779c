#include "DeviceText.h"

namespace {

// Length of the valid UTF-8 sequence at i and its code point; 0 when none.
int utf8Sequence(const QByteArray &b, qsizetype i, char32_t *cp)
{
    const auto at = [&b](qsizetype k) { return uchar(b.at(k)); };
    const uchar c = at(i);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    int len;
    char32_t v;
    char32_t min;
    // The lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF fall through to 0, since none of them can begin
    // a valid sequence.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; v = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; v = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; v = c & 0x07; min = 0x10000; }
    else return 0;
    // A sequence cut off by the end of the data is refused here, before the loop reads past it.
    if (i + len > b.size())
        return 0;
    for (int k = 1; k < len; ++k) {
        const uchar t = at(i + k);
        if ((t & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: E2 82 AC gives 2, then 130, then 8364, which is
        // U+20AC.
        v = (v << 6) | (t & 0x3F);
    }
    // Refuses a character written longer than needed (E0 80 80 gives 0, below 0x800). Accepting it
    // would break the round trip, because deviceBytes writes the shortest form.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return len;
}

void appendCodePoint(QString &s, char32_t cp)
{
    if (cp > 0xFFFF) {
        s.append(QChar::highSurrogate(cp));
        s.append(QChar::lowSurrogate(cp));
    } else {
        s.append(QChar(char16_t(cp)));
    }
}

} // namespace

QString deviceText(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const int len = utf8Sequence(bytes, i, &cp);
        if (len > 0 && !isByteStandIn(cp)) {
            appendCodePoint(out, cp);
            i += len;
        } else {
            out.append(QChar(char16_t(kByteStandInBase + uchar(bytes.at(i)))));
            ++i;
        }
    }
    return out;
}

QByteArray deviceBytes(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text.at(i).unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text.at(i).unicode(), text.at(i + 1).unicode());
            ++i;
        } else if (QChar::isSurrogate(cp)) {
            cp = 0xFFFD;   // half a pair holds no character
        }
        if (isByteStandIn(cp)) {
            out.append(char(cp - kByteStandInBase));
        } else if (cp < 0x80) {
            out.append(char(cp));
        } else if (cp < 0x800) {
            out.append(char(0xC0 | (cp >> 6)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(char(0xE0 | (cp >> 12)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else {
            out.append(char(0xF0 | (cp >> 18)));
            out.append(char(0x80 | ((cp >> 12) & 0x3F)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool isPlainText(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const int len = utf8Sequence(bytes, i, &cp);
        // Tab and line breaks count as control characters here too; empty input passes.
        if (len == 0 || isByteStandIn(cp) || cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            return false;
        i += len;
    }
    return true;
}
