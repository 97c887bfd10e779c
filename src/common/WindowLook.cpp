#include "WindowLook.h"

#include <QRegularExpression>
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
#include <QElapsedTimer>
#include <QTimer>
#include <fontconfig/fontconfig.h>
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

// Fonts fontconfig marks "hinting false" get the hint style "none": Qt reads
// only the style, and would hint such a font lightly with FreeType's
// auto-hinter, whose first look at a face goes over every glyph (28,000 in a
// CJK font, for the menu's "中文" alone: some 2 MB and most of a millisecond
// of every start).
void honourUnhintedFonts()
{
    static const char rule[] = R"(<?xml version="1.0"?>
<fontconfig>
  <match target="font">
    <test name="hinting"><bool>false</bool></test>
    <edit name="hintstyle" mode="assign"><const>hintnone</const></edit>
  </match>
</fontconfig>)";
    static bool done = false;
    if (!done)
        done = FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8 *>(rule), FcTrue);
}

} // namespace

void applyProgramLook()
{
    honourUnhintedFonts();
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
QScreen *screenOf(QWidget *w)
{
    if (QScreen *s = w->screen())
        return s;
    return QGuiApplication::primaryScreen();
}

// Puts the window's frame at topLeft. The window itself is placed, below its
// frame's top and left edges: a window placed by its frame, before it is
// shown, is placed once with its frame and once without, depending on when
// the window manager tells its frame's size.
void placeFrame(QWidget *w, QPoint topLeft)
{
    const QMargins m = frameMargins(w);
    const QPoint inside = topLeft + QPoint(m.left(), m.top());
    if (inside != w->geometry().topLeft() || !w->testAttribute(Qt::WA_Moved))
        w->setGeometry(QRect(inside, w->size()));
}

// The frame's top-left that centres the window on its screen, inside it.
QPoint centredFrame(QWidget *w)
{
    const QRect room = screenOf(w)->availableGeometry();
    QRect r(QPoint(), w->size().grownBy(frameMargins(w)));
    r.moveCenter(room.center());
    // A window larger than the screen keeps its title bar on it.
    r.moveTop(qMax(r.top(), room.top()));
    r.moveLeft(qMax(r.left(), room.left()));
    return r.topLeft();
}

// A window manager may still place a window by its own rule when it maps it
// (now and then, and at a moment of its own). For a moment after the window
// appears, a window the program centred is put back in the middle once the
// window manager's moves have settled; a window that has changed its size
// since, or was never centred, is left where it is.
class CentreKeeper : public QObject
{
public:
    explicit CentreKeeper(QWidget *w) : QObject(w), m_window(w)
    {
        setObjectName(QStringLiteral("centreKeeper"));
        m_settle.setSingleShot(true);
        m_settle.setInterval(150);
        connect(&m_settle, &QTimer::timeout, this, [this] {
            if (!m_window->isVisible() || m_window->size() != m_size || m_corrections >= 3)
                return;
            const QMargins m = frameMargins(m_window);
            if (m_window->geometry().topLeft() != centredFrame(m_window) + QPoint(m.left(), m.top())) {
                ++m_corrections;
                placeFrame(m_window, centredFrame(m_window));
            }
        });
        w->installEventFilter(this);
    }
    // The window was centred now, at this size.
    void centred() { m_size = m_window->size(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            switch (event->type()) {
            case QEvent::Show:
                m_shown.start();
                m_corrections = 0;
                m_settle.start();
                break;
            case QEvent::Move:
            case QEvent::Expose:
                if (m_shown.isValid() && m_shown.elapsed() < kWatchMs)
                    m_settle.start();
                break;
            case QEvent::Hide: m_shown.invalidate(); break;
            default: break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kWatchMs = 1500;
    QWidget *m_window;
    QTimer m_settle;
    QElapsedTimer m_shown;
    QSize m_size;
    int m_corrections = 0;
};
} // namespace

void centerOnScreen(QWidget *w)
{
    if (!screenOf(w))
        return;
    auto *keeper = w->findChild<CentreKeeper *>(QStringLiteral("centreKeeper"), Qt::FindDirectChildrenOnly);
    if (!keeper)
        keeper = new CentreKeeper(w);
    placeFrame(w, centredFrame(w));
    keeper->centred();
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
    QRect r(w->geometry().topLeft() - QPoint(m.left(), m.top()), w->size().grownBy(m));
    if (r.right() > room.right())
        r.moveRight(room.right());
    if (r.bottom() > room.bottom())
        r.moveBottom(room.bottom());
    r.moveLeft(qMax(r.left(), room.left()));
    r.moveTop(qMax(r.top(), room.top()));
    if (r.topLeft() + QPoint(m.left(), m.top()) != w->geometry().topLeft())
        placeFrame(w, r.topLeft());
}

QString plainEntryText(QString text)
{
    static const QRegularExpression keyInBrackets(QStringLiteral("[(（]&.[)）]"));
    text.remove(keyInBrackets);
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    text.remove(QStringLiteral("..."));
    return text.trimmed();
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
