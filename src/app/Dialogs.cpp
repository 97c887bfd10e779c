#include "Dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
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
// A message box that keeps its lines whole (the help texts hold commands
// that must be read, and copied, as one line each) unless a line is too long
// for the screen, where it wraps; at least as wide as its title; centred on
// the screen.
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
            fit();
        return done;
    }

private:
    void fit()
    {
        auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (!label || m_fitting)
            return;
        m_fitting = true;
        label->setWordWrap(false);
        layout()->activate();
        QSize size = layout()->totalMinimumSize().expandedTo(QSize(width(), 0));
        // The title bar shows the whole title, beside the frame's buttons.
        const int titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(windowTitle());
        size.setWidth(qMax(size.width(), titleWidth + kTitleButtons));
        const QRect room = screen() ? screen()->availableGeometry() : QRect();
        if (room.isValid() && size.width() > room.width() - kScreenMargin) {
            // Too long for the screen: the lines wrap at its edge.
            const int width = room.width() - kScreenMargin;
            const int others = size.width() - label->sizeHint().width();
            label->setWordWrap(true);
            label->setFixedWidth(qMax(100, width - others));
            layout()->activate();
            size = QSize(width, layout()->totalMinimumSize().height());
        }
        setFixedSize(size);
        if (room.isValid()) {
            QRect r = frameGeometry();
            r.moveCenter(room.center());
            move(r.topLeft());
        }
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
        m_fitting = false;
    }

    static constexpr int kTitleButtons = 120;   // the frame's buttons and margins
    static constexpr int kScreenMargin = 40;
    bool m_fitting = false;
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

void useQtTexts(bool chinese)
{
    static QTranslator *qtTexts = nullptr;
    if (qtTexts) {
        QCoreApplication::removeTranslator(qtTexts);
        delete qtTexts;
        qtTexts = nullptr;
    }
    if (!chinese)
        return;
    auto *t = new QTranslator;
    if (t->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t);
        qtTexts = t;
    } else {
        delete t;
    }
}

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
