#pragma once
#include <QString>

// Text as the attempts' columns hold it. PostgreSQL's text and jsonb cannot
// hold U+0000, which a unit's bytes may give (a zero byte in a packet read
// back): it is stored as U+2400 (SYMBOL FOR NULL), so that a row still reads
// as text, and a U+2400 or U+FDD0 of the text's own is stored with U+FDD0
// (a noncharacter, never in a device's text) before it. Text without any of
// the three is stored as it is; fromDbText(toDbText(s)) == s for any s.
QString toDbText(const QString &text);
QString fromDbText(const QString &stored);
