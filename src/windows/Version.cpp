/*
 * Supplies the version text fixed at build time and decides which addresses reach the browser.
 * OpenLink opens just what linkTarget returns, and linkTarget relies on schemeOf to tell a scheme
 * from a host with a port.
 */
#include "Version.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>

QString GetVersionText()
{
    return QStringLiteral(DTU_VERSION);
}

// The scheme an address names, lower-cased; empty when it names none. A
// host with a port ("example.com:8080/x") names no scheme.
static QString schemeOf(const QString &a)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = scheme.match(a);
    if (!m.hasMatch())
        return QString();
    // In "example.com:8080/x" the first pattern splits off "8080/x"; digits up to the end or up to
    // "/", "?" or "#" are taken as a port.
    static const QRegularExpression port(QStringLiteral("^[0-9]+([/?#].*)?$"), QRegularExpression::DotMatchesEverythingOption);
    if (port.match(m.captured(2)).hasMatch())
        return QString();
    return m.captured(1).toLower();
}

QString linkTarget(const QString &address)
{
    const QString a = address.trimmed();
    if (a.isEmpty())
        return QString();
    const QString scheme = schemeOf(a);
    if (!scheme.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QString();
    const QUrl url(scheme.isEmpty() ? QStringLiteral("http://") + a : a, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    return url.toString();
}

void OpenLink(QWidget *owner, const QString &address)
{
    Q_UNUSED(owner);
    const QString target = linkTarget(address);
    if (!target.isEmpty())
        QDesktopServices::openUrl(QUrl(target));
}
