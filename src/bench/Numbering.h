#pragma once
#include <QString>

// Unit numbering: a registration-packet pattern in which "{n}" stands for the
// unit's number and "{n:W}" for it padded with zeros to W digits (1 to 18),
// e.g. "LOGIN:{n:4}" with 42 gives "LOGIN:0042". A pattern must hold at least
// one of them; any other text is taken as it stands.
bool isValidUnitPattern(const QString &pattern);
// What is wrong with a pattern: nothing, no {n} at all, or a width outside 1 to 18.
enum class PatternProblem { None, NoPlaceholder, BadWidth };
PatternProblem patternProblem(const QString &pattern);
// The packet for number n; an empty text when the pattern is not valid.
QString unitId(const QString &pattern, qint64 n);
// False when n has more digits than a "{n:W}" of the pattern gives it.
bool numberFitsPattern(const QString &pattern, qint64 n);
// The largest number every "{n:W}" of the pattern holds (the counter's
// largest where no width bounds it).
qint64 largestNumber(const QString &pattern);
