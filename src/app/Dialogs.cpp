#include "Dialogs.h"

#include <QMessageBox>

QString ApplicationTitle;

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > '.')
        return message + QLatin1Char('.');
    return message;
}

static void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &text, const char *name)
{
    QMessageBox box(icon, ApplicationTitle, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QLatin1String(name));
    box.exec();
}

void showPlainMessage(QWidget *parent, const QString &text)
{
    showBox(parent, QMessageBox::NoIcon, text, "PlainMessageBox");
}

void showErrorBox(QWidget *parent, const QString &message)
{
    showBox(parent, QMessageBox::Critical, errorBoxText(message), "ErrorBox");
}
