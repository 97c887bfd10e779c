#include "WindowLook.h"
#include "StandInFont.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionComplex>
#include <limits>

namespace {

// A wheel turned over a list on the way elsewhere changes nothing.
class WheelGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel && !static_cast<QWidget *>(watched)->hasFocus()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// An arrow key on a check box changes nothing and goes nowhere: moving
// the focus on would land it in the next control, where the next arrow
// changes a setting (a radio button's choice) the user never looked at.
class ArrowGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Left:
            case Qt::Key_Right: event->accept(); return true;
            default: break;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// The platform style with a narrow drop-down arrow and a slim text margin.
class CompactListStyle : public QProxyStyle
{
public:
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                         const QWidget *widget) const override
    {
        if (cc == CC_ComboBox && (sc == SC_ComboBoxArrow || sc == SC_ComboBoxEditField)) {
            const QRect r = opt->rect;
            const int arrow = 13;
            const QRect area = sc == SC_ComboBoxArrow ? QRect(r.right() - arrow + 1, r.top(), arrow, r.height())
                                                      : QRect(r.left() + 3, r.top() + 2, r.width() - arrow - 4, r.height() - 4);
            return visualRect(opt->direction, r, area);
        }
        return QProxyStyle::subControlRect(cc, opt, sc, widget);
    }
};

} // namespace

void applyProgramLook()
{
    // The program's style, once, before any widget: setting it on each list
    // later would polish every list twice.
    static bool styled = false;
    if (!styled) {
        QApplication::setStyle(new CompactListStyle);
        styled = true;
    }
    QFont f = QApplication::font();
    // The box font comes after the text fonts and before any font the system
    // would fall back to, so that a byte's stand-in is drawn as a box.
    QStringList families{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")};
    if (!standInFontFamily().isEmpty())
        families << standInFontFamily();
    families << f.family();
    f.setFamilies(families);
    f.setPixelSize(11);
    QApplication::setFont(f);
}

void applyWindowLook(QWidget *w)
{
    for (QLabel *l : w->findChildren<QLabel *>())
        l->setTextFormat(Qt::PlainText);
    for (QLineEdit *e : w->findChildren<QLineEdit *>())
        e->setMaxLength(std::numeric_limits<int>::max());
    auto *guard = new WheelGuard(w);
    for (QComboBox *c : w->findChildren<QComboBox *>()) {
        c->setFocusPolicy(Qt::StrongFocus);
        c->installEventFilter(guard);
    }
    auto *arrows = new ArrowGuard(w);
    for (QCheckBox *c : w->findChildren<QCheckBox *>())
        c->installEventFilter(arrows);
}

void setCaption(QWidget *w, const QString &text)
{
    w->setWindowTitle(text.isEmpty() ? QStringLiteral(" ") : text);
}

QMargins frameMargins(const QWidget *w)
{
    auto known = [](const QWidget *x) {
        return x && x->isVisible() && x->isWindow() && x->frameGeometry() != x->geometry();
    };
    auto of = [](const QWidget *x) {
        const QRect f = x->frameGeometry(), g = x->geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    };
    if (known(w))
        return of(w);
    if (w->parentWidget() && known(w->parentWidget()->window()))
        return of(w->parentWidget()->window());
    for (const QWidget *x : QApplication::topLevelWidgets())
        if (known(x))
            return of(x);
    return QMargins();
}

namespace {
// The frame's rectangle for a window of this size whose frame starts at topLeft.
QRect frameFor(const QWidget *w, QPoint topLeft)
{
    const QMargins m = frameMargins(w);
    return QRect(topLeft, w->size().grownBy(m));
}

QScreen *screenOf(QWidget *w)
{
    if (QScreen *s = w->screen())
        return s;
    return QGuiApplication::primaryScreen();
}
} // namespace

void centerOnScreen(QWidget *w)
{
    if (QScreen *screen = screenOf(w)) {
        const QRect room = screen->availableGeometry();
        QRect r = frameFor(w, QPoint());
        r.moveCenter(room.center());
        // A window larger than the screen keeps its title bar on it.
        r.moveTop(qMax(r.top(), room.top()));
        r.moveLeft(qMax(r.left(), room.left()));
        w->move(r.topLeft());
    }
}

void keepInScreen(QWidget *w)
{
    QScreen *screen = screenOf(w);
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QMargins m = frameMargins(w);
    const QSize most = room.size().shrunkBy(m);
    if (w->width() > most.width() || w->height() > most.height())
        w->resize(w->size().boundedTo(most));
    QRect r = frameFor(w, w->frameGeometry().topLeft());
    if (r.right() > room.right())
        r.moveRight(room.right());
    if (r.bottom() > room.bottom())
        r.moveBottom(room.bottom());
    r.moveLeft(qMax(r.left(), room.left()));
    r.moveTop(qMax(r.top(), room.top()));
    if (r.topLeft() != w->frameGeometry().topLeft())
        w->move(r.topLeft());
}

QFont scaledFont(const QFont &base, double factor, bool bold)
{
    QFont f = base;
    if (base.pixelSize() > 0)
        f.setPixelSize(qRound(base.pixelSize() * factor));
    else
        f.setPointSizeF(base.pointSizeF() * factor);
    f.setBold(bold);
    return f;
}
