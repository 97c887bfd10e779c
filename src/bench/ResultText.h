#pragma once
#include "BenchRecord.h"

#include <QColor>
#include <QString>

#include <functional>

// Yield in percent, for the totals.
QString yieldText(int passed, int failed);

// What a bench, a fixture or a station made of its units: passed and failed
// units make the yield; units the station could not write (the database
// away, no number or row left, the log or counter failing) are no verdict
// of theirs and are counted apart.
struct Tally {
    int passed = 0, failed = 0, reworked = 0, notWritten = 0;
    void take(const BenchRecord &r);
    Tally &operator+=(const Tally &o);
    // "passed 3, failed 1, yield 75.0%, not written 2, re-work 1" in the current language.
    QString text() const;
    // The same, in English always (a summary on standard output).
    QString plainText() const;
};

// A unit's result for a person, in the current language: PASS or FAIL,
// and for a failure why and where ("no reply (write step 7)").
QString verdictText(const BenchRecord &r);
QString reasonText(const BenchRecord &r);
// The same in the words a lookup gives (a web page's own language).
using WordOf = std::function<QString(const char *key)>;
QString verdictText(const BenchRecord &r, const WordOf &word);
QString reasonText(const BenchRecord &r, const WordOf &word);
// The kind of failure and its step without its detail ("differs (verify)",
// "no reply (write step 7)"): for a table that gives the detail apart, or
// counts many units of one kind. Empty for a pass.
QString reasonKind(const BenchRecord &r, const WordOf &word);
// "write step 7", "verify", "speed" in those words.
QString stepText(const QString &step, const WordOf &word);
// "write", "read", "defaults", "label" in those words.
QString actionText(const QString &action, const WordOf &word);
// Green for PASS, red for FAIL, amber for a unit the station could not write.
QColor verdictColour(const BenchRecord &r);
extern const QColor kPassColour, kFailColour, kBlockedColour;
