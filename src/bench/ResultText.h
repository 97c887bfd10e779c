#pragma once
#include "BenchRecord.h"

#include <QString>

// Yield in percent, for the totals.
QString yieldText(int passed, int failed);

// A unit's result for a person, in the current language: PASS or FAIL,
// and for a failure why and where ("no reply (write step 7)").
QString verdictText(const BenchRecord &r);
QString reasonText(const BenchRecord &r);
