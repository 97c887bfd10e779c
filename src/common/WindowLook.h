#pragma once
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>
#include <limits>

// A drop-down list changes by the mouse wheel only while it has the focus;
// a wheel turned over a list on the way elsewhere changes nothing.
class WheelGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel) {
            auto *w = static_cast<QWidget *>(watched);
            if (!w->hasFocus()) {
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// The windows are laid out at fixed places for a compact 11-pixel font;
// larger desktop defaults would clip their captions. Captions come from
// lang.txt too, so labels show them as plain text, never as markup. Edit
// fields take text of any length.
inline void applyWindowLook(QWidget *w)
{
    QFont f = w->font();
    f.setPixelSize(11);
    w->setFont(f);
    for (QLabel *l : w->findChildren<QLabel *>())
        l->setTextFormat(Qt::PlainText);
    for (QLineEdit *e : w->findChildren<QLineEdit *>())
        e->setMaxLength(std::numeric_limits<int>::max());
    auto *guard = new WheelGuard(w);
    for (QComboBox *c : w->findChildren<QComboBox *>()) {
        c->setFocusPolicy(Qt::StrongFocus);
        c->installEventFilter(guard);
    }
}

// A window caption; an empty one is shown as a blank, since an empty title
// makes the window manager show the program's file name instead.
inline void setCaption(QWidget *w, const QString &text)
{
    w->setWindowTitle(text.isEmpty() ? QStringLiteral(" ") : text);
}

// Places a window in the middle of the screen it is on.
inline void centerOnScreen(QWidget *w)
{
    if (QScreen *screen = w->screen()) {
        QRect r = w->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        w->move(r.topLeft());
    }
}
