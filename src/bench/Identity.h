#pragma once
#include <QString>

// A unit's identity, from its answer to the identity query. What a unit
// answers is taken for its identity only when it is one: a unit that
// answers with an error, with the query's echo, with text that does not
// match, or with one digit over and over (an unprogrammed module's fifteen
// zeros) has none, and is not written: two units taken for one would be
// given one registration packet.
//
// The rule: the query's pattern (a regular expression; its first group, if
// it has one, is the identity). Without one, AT+CGSN (and AT+GSN) answer a
// 15-digit IMEI with a valid check digit; any other query needs a pattern.

// The identity in a reply, or empty with the reason in *why.
QString identityIn(const QString &reply, const QString &query, const QString &pattern, QString *why = nullptr);
// Whether a query and a pattern make a rule; the reason when not.
bool checkIdentityRule(const QString &query, const QString &pattern, QString *why);
// Whether a pattern is a usable regular expression; the reason when not.
bool checkIdentityPattern(const QString &pattern, QString *why);
// Whether the query has a rule of its own (an IMEI).
bool queryHasOwnRule(const QString &query);
// 15 digits whose last is the Luhn check digit of the other fourteen.
bool isImei(const QString &text);
