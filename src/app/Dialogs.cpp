#include "Dialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>

QString ApplicationTitle;

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > '.')
        return message + QLatin1Char('.');
    return message;
}

namespace {
// A message box that never wraps its lines: the help texts hold commands
// that must be read, and copied, as one line each.
class UnwrappedBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    // The box wraps its text whenever it lays itself out (when shown, and on
    // every layout request); undo that each time.
    bool event(QEvent *event) override
    {
        const bool done = QMessageBox::event(event);
        if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
            unwrap();
        return done;
    }

private:
    void unwrap()
    {
        auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (!label || !label->wordWrap())
            return;
        label->setWordWrap(false);
        layout()->activate();
        setFixedSize(layout()->totalMinimumSize().expandedTo(QSize(width(), 0)));
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }
};

int showBox(QWidget *parent, QMessageBox::Icon icon, const QString &text, const char *name,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    UnwrappedBox box(icon, ApplicationTitle, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QLatin1String(name));
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return box.exec();
}
} // namespace

void showPlainMessage(QWidget *parent, const QString &text)
{
    showBox(parent, QMessageBox::NoIcon, text, "PlainMessageBox");
}

void showErrorBox(QWidget *parent, const QString &message)
{
    showBox(parent, QMessageBox::Critical, errorBoxText(message), "ErrorBox");
}

bool askYesNo(QWidget *parent, const QString &text)
{
    return showBox(parent, QMessageBox::Question, text, "QuestionBox", QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No)
           == QMessageBox::Yes;
}
