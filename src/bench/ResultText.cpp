#include "ResultText.h"
#include "Catalogue.h"

#include <QRegularExpression>

// 2 passed and 1 failed give "66.7", without a percent sign. With no units at all a dash is
// returned, which also avoids dividing by zero.
QString yieldText(int passed, int failed)
{
    const int all = passed + failed;
    return all == 0 ? QStringLiteral("-") : QString::number(100.0 * passed / all, 'f', 1);
}

void Tally::take(const BenchRecord &r)
{
    if (r.unit)
        ++(r.passed() ? passed : failed);
    if (r.unit && r.rework)
        ++reworked;
    if (r.notWritten())
        ++notWritten;
}

Tally &Tally::operator+=(const Tally &o)
{
    passed += o.passed;
    failed += o.failed;
    reworked += o.reworked;
    notWritten += o.notWritten;
    return *this;
}

// The counts in the words given: the passed-failed-yield pattern, then the
// not-written and re-work parts, each only when there are any.
static QString tallyIn(const Tally &t, const QString &counts, const QString &notWritten, const QString &rework)
{
    return counts.arg(t.passed).arg(t.failed).arg(yieldText(t.passed, t.failed))
           + (t.notWritten > 0 ? notWritten.arg(t.notWritten) : QString())
           + (t.reworked > 0 ? rework.arg(t.reworked) : QString());
}

QString Tally::text() const
{
    return tallyIn(*this, GetText("lang_Counts"), GetText("lang_Counts_NotWritten"), GetText("lang_Counts_Rework"));
}

QString Tally::plainText() const
{
    return tallyIn(*this, QStringLiteral("passed %1, failed %2, yield %3%"), QStringLiteral(", not written %1"),
                   QStringLiteral(", re-work %1"));
}

const QColor kPassColour(0x1b, 0x8a, 0x2f), kFailColour(0xc6, 0x28, 0x28), kBlockedColour(0xf2, 0xa9, 0x00);

QString verdictText(const BenchRecord &r)
{
    return verdictText(r, GetText);
}

QString verdictText(const BenchRecord &r, const WordOf &word)
{
    if (r.notWritten())
        return word("lang_Result_NotWritten");
    // A label that did not print is its unit's PASS still, not a second verdict.
    if (r.action == QLatin1String("label") && !r.passed())
        return word("lang_Result_NoLabel");
    return word(r.passed() ? "lang_Result_Pass" : "lang_Result_Fail");
}

QColor verdictColour(const BenchRecord &r)
{
    return r.notWritten() || (r.action == QLatin1String("label") && !r.passed()) ? kBlockedColour
           : r.passed()                                                             ? kPassColour
                                                                                    : kFailColour;
}

QString stepText(const QString &step, const WordOf &word)
{
    // "write step 7" on a record, "write 7" on a busy fixture.
    static const QRegularExpression pattern(QStringLiteral("^(write|read)(?: step)? (.+)$"));
    const QRegularExpressionMatch m = pattern.match(step);
    if (m.hasMatch())
        return word(m.captured(1) == QLatin1String("write") ? "lang_Step_Write" : "lang_Step_Read").arg(m.captured(2));
    if (step == QLatin1String("verify"))
        return word("lang_Step_Verify");
    if (step == QLatin1String("identity"))
        return word("lang_Step_Identity");
    if (step == QLatin1String("speed"))
        return word("lang_Station_FindingSpeed");
    if (step == QLatin1String("read"))
        return word("lang_Station_Reading");
    return step;
}

QString actionText(const QString &action, const WordOf &word)
{
    static const struct {
        const char *action, *key;
    } kActions[] = {{"write", "lang_Action_Write"}, {"read", "lang_Action_Read"},
                    {"defaults", "lang_Action_Defaults"}, {"label", "lang_Action_Label"}};
    for (const auto &a : kActions)
        if (action == QLatin1String(a.action))
            return word(a.key);
    return action;
}

QString reasonText(const BenchRecord &r)
{
    return reasonText(r, GetText);
}

QString reasonText(const BenchRecord &r, const WordOf &word)
{
    static const struct {
        const char *result, *key;
    } kReasons[] = {
        {"timeout", "lang_Reason_Timeout"},       {"refused", "lang_Reason_Refused"},
        {"stopped", "lang_Reason_Stopped"},       {"failed", "lang_Reason_Failed"},
        {"restarted", "lang_Reason_Restarted"},   {"no number left", "lang_Reason_NoNumber"},
        {"speed not found", "lang_Reason_NoSpeed"}, {"interrupted", "lang_Reason_Interrupted"},
        {"no identity", "lang_Reason_NoIdentity"}, {"database unreachable", "lang_Reason_NoDatabase"},
        {"no row left", "lang_Reason_NoRow"},
    };
    const QString &x = r.result;
    if (r.passed())
        return QString();
    // The differences column says what differs, or which settings a read missed.
    if (x == QLatin1String("not verified"))
        return r.differences.isEmpty() ? word("lang_Reason_NotChecked") : word("lang_Reason_NotVerified") + r.differences;
    QString why = x;
    if (x.startsWith(QLatin1String("not verified")))
        why = word("lang_Reason_NotChecked");
    else if (x == QLatin1String("incomplete"))
        why = word("lang_Reason_Incomplete") + r.differences;
    else if (x == QLatin1String("row refused"))
        why = word("lang_Reason_RowRefused") + r.differences;
    else if (x == QLatin1String("label failed"))
        why = word("lang_Reason_LabelFailed") + r.differences;
    for (const auto &reason : kReasons)
        if (x == QLatin1String(reason.result))
            why = word(reason.key);
    // What the unit answered instead of an identity, or where its twin is.
    if (x == QLatin1String("no identity") && !r.differences.isEmpty())
        why += QStringLiteral(": ") + r.differences;
    else if (x == QLatin1String("identity in use") && !r.differences.isEmpty())
        why = r.differences;
    if (!r.failedStep.isEmpty() && r.failedStep != QLatin1String("identity"))
        why += QStringLiteral(" (") + stepText(r.failedStep, word) + QLatin1Char(')');
    return why;
}

QString reasonKind(const BenchRecord &r, const WordOf &word)
{
    if (r.passed())
        return QString();
    BenchRecord b = r;
    b.differences.clear();
    // "differs: " and its kind stand for their detail.
    auto bare = [&word](const char *key) {
        QString t = word(key).trimmed();
        if (t.endsWith(QLatin1Char(':')) || t.endsWith(QChar(0xFF1A)))
            t.chop(1);
        return t;
    };
    QString why = b.result == QLatin1String("not verified") ? bare("lang_Reason_NotVerified") : reasonText(b, word);
    for (const char *key : {"lang_Reason_Incomplete", "lang_Reason_RowRefused", "lang_Reason_LabelFailed"})
        if (why.startsWith(word(key)))
            why = bare(key) + QLatin1Char(' ') + why.mid(word(key).size()).trimmed();
    why = why.trimmed();
    if (b.result == QLatin1String("not verified") && !b.failedStep.isEmpty())
        why += QStringLiteral(" (") + stepText(b.failedStep, word) + QLatin1Char(')');
    return why;
}
