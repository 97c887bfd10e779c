#include "DbText.h"

namespace {
constexpr char16_t kNul = 0x0000;
constexpr char16_t kNulSymbol = 0x2400;
constexpr char16_t kEscape = 0xFDD0;
} // namespace

QString toDbText(const QString &text)
{
    // Empty stays as it is, null or not: which empty column is NULL is the caller's choice.
    if (text.isEmpty())
        return text;
    QString out;
    for (const QChar c : text) {
        if (c == kNul) {
            out += QChar(kNulSymbol);
            continue;
        }
        if (c == kNulSymbol || c == kEscape)
            out += QChar(kEscape);
        out += c;
    }
    return out;
}

QString fromDbText(const QString &stored)
{
    if (stored.isEmpty())
        return stored;
    QString out;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar c = stored.at(i);
        if (c == kNulSymbol) {
            out += QChar(kNul);
        } else if (c == kEscape && i + 1 < stored.size()
                   && (stored.at(i + 1) == kNulSymbol || stored.at(i + 1) == kEscape)) {
            out += stored.at(++i);
        } else {
            // A lone U+FDD0 (written by someone else) is kept as it is.
            out += c;
        }
    }
    return out;
}
