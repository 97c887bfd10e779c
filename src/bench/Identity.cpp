/*
 * Reduces a unit's reply to one identity string, or to an empty string with a reason from the text
 * catalogue. A reply passes through a fixed order of filters: modem errors, echo, extraction by
 * pattern or by the built-in IMEI rule, then tests on the extracted text. The rule checks share
 * the built-in query test with the extraction, so both agree on which queries need a pattern. No
 * state is kept between calls.
 */
#include "Identity.h"
#include "Catalogue.h"

#include <QRegularExpression>

namespace {
QString compact(const QString &query)
{
    QString q = query.trimmed().toUpper();
    q.remove(QLatin1Char(' '));
    return q;
}

bool say(QString *why, const char *key)
{
    if (why)
        *why = GetText(key);
    return false;
}
} // namespace

bool queryHasOwnRule(const QString &query)
{
    const QString q = compact(query);
    return q == QLatin1String("AT+CGSN") || q == QLatin1String("AT+GSN");
}

bool isImei(const QString &text)
{
    if (text.size() != 15)
        return false;
    // Counted from the right, the check digit is i = 0 and each odd i is doubled: 8 becomes 16,
    // then 7. Fifteen zeros sum to 0 and pass.
    int sum = 0;
    for (int i = 0; i < 15; ++i) {
        const QChar c = text.at(14 - i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        int d = c.digitValue();
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    return sum % 10 == 0;
}

bool checkIdentityPattern(const QString &pattern, QString *why)
{
    const QRegularExpression re(pattern);
    if (re.isValid())
        return true;
    if (why)
        *why = re.errorString();
    return false;
}

bool checkIdentityRule(const QString &query, const QString &pattern, QString *why)
{
    if (query.trimmed().isEmpty())
        return true;
    if (!pattern.isEmpty())
        return checkIdentityPattern(pattern, why);
    if (queryHasOwnRule(query))
        return true;
    return say(why, "lang_Id_NeedsPattern");
}

QString identityIn(const QString &reply, const QString &query, const QString &pattern, QString *why)
{
    // A modem's error ("ERROR", "+CME ERROR: 10") is no identity, whatever a
    // pattern would make of it.
    static const QRegularExpression error(QStringLiteral("\\bERROR\\b"), QRegularExpression::CaseInsensitiveOption);
    if (error.match(reply).hasMatch()) {
        say(why, "lang_Id_Error");
        return QString();
    }
    QString text = reply;
    // An echo left at the front (a part of it the link did not take off).
    const QString q = query.trimmed();
    if (!q.isEmpty() && text.trimmed().startsWith(q, Qt::CaseInsensitive))
        text = text.trimmed().mid(q.size());
    QString id;
    if (pattern.isEmpty()) {
        if (!queryHasOwnRule(query)) {
            say(why, "lang_Id_NeedsPattern");
            return QString();
        }
        // The lookarounds refuse a longer run: 16 digits give no match, not their first 15.
        static const QRegularExpression digits(QStringLiteral("(?<![0-9])[0-9]{15}(?![0-9])"));
        for (auto it = digits.globalMatch(text); it.hasNext();) {
            const QString run = it.next().captured(0);
            if (isImei(run)) {
                id = run;
                break;
            }
        }
        if (id.isEmpty()) {
            say(why, "lang_Id_NoImei");
            return QString();
        }
    } else {
        const QRegularExpression re(pattern);
        const QRegularExpressionMatch m = re.match(text);
        if (!m.hasMatch()) {
            say(why, "lang_Id_NoMatch");
            return QString();
        }
        // The groups are counted in the pattern, not the match, so a first group that took no part
        // gives an empty identity, refused below.
        id = (re.captureCount() > 0 ? m.captured(1) : m.captured(0)).trimmed();
    }
    if (id.isEmpty() || (!q.isEmpty() && id.compare(q, Qt::CaseInsensitive) == 0)) {
        say(why, "lang_Id_NoMatch");
        return QString();
    }
    // Catches what isImei lets through, such as fifteen zeros; a single character is exempt, being
    // trivially equal to itself.
    if (id.size() > 1 && id.count(id.at(0)) == id.size()) {
        say(why, "lang_Id_Repeated");
        return QString();
    }
    return id;
}
