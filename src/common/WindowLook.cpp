#include "WindowLook.h"
#include "StandInFont.h"

#include <QApplication>
#include <QComboBox>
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
}

void setCaption(QWidget *w, const QString &text)
{
    w->setWindowTitle(text.isEmpty() ? QStringLiteral(" ") : text);
}

void centerOnScreen(QWidget *w)
{
    if (QScreen *screen = w->screen()) {
        QRect r = w->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        w->move(r.topLeft());
    }
}
