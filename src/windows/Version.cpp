#include "Version.h"

#include <QDesktopServices>
#include <QUrl>

QString GetVersionText()
{
    return QStringLiteral(DTU_VERSION);
}

QString linkTarget(const QString &address)
{
    const QString a = address.trimmed();
    if (a.isEmpty())
        return QString();
    QUrl url(a, QUrl::StrictMode);
    if (!a.contains(QLatin1String("://")))
        url = QUrl(QStringLiteral("http://") + a, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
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
