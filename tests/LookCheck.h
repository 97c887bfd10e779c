/*
 * Measures a live window and returns its layout faults as text, so an empty list means that none
 * was found. lookProblems walks the window and its visible descendants: shownText decides which of
 * them get the font and fit checks, textCut measures the fit by widget type, and overlapsByDesign
 * exempts widgets from the position checks. Hidden widgets are skipped, so the window has to be
 * shown and laid out before the call.
 */
#pragma once
// What the eye checks on a window, measured: every text it shows is at
// least the program's size and fits its widget, no two visible widgets side
// by side cover each other or leave their parent, and the window is inside
// the screen's available area.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>

// The program's text size in pixels.
inline int programPixels()
{
    // QFontInfo tells the size of the font really in use, and does so in pixels even when the font
    // was set in points.
    return QFontInfo(QApplication::font()).pixelSize();
}

inline QString nameOf(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The text a widget shows, or an empty string for one that shows none.
inline QString shownText(const QWidget *w)
{
    // A label with a picture counts as showing no text, which exempts it from the font and fit
    // checks.
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->pixmap().isNull() ? l->text() : QString();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (auto *c = qobject_cast<const QComboBox *>(w))
        return c->currentText();
    if (auto *g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (auto *p = qobject_cast<const QPlainTextEdit *>(w))
        return p->toPlainText();
    // The first tab stands for the whole bar here; textCut goes through the tabs one by one.
    if (auto *t = qobject_cast<const QTabBar *>(w))
        return t->count() ? t->tabText(0) : QString();
    if (auto *v = qobject_cast<const QListWidget *>(w))
        return v->count() ? v->item(0)->text() : QString();
    return QString();
}

// Why a widget's text does not fit it, or an empty string.
inline QString textCut(QWidget *w)
{
    const QFontMetrics fm = w->fontMetrics();
    // Each line is measured by itself against the room. The "&" that marks a shortcut key is not
    // drawn, so "&Open" is measured as "Open".
    auto wide = [&fm](const QString &text, int room) {
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (fm.horizontalAdvance(QString(line).remove(QLatin1Char('&'))) > room)
                return QStringLiteral("\"%1\" is %2 px wide in %3").arg(line).arg(fm.horizontalAdvance(line)).arg(room);
        return QString();
    };
    if (auto *l = qobject_cast<QLabel *>(w); l && l->pixmap().isNull() && !l->text().isEmpty()) {
        const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        if (l->wordWrap()) {
            // heightForWidth already includes the label's margins, so the result is compared with
            // the full height and not with the reduced room.
            const int need = l->heightForWidth(l->width());
            return need > l->height() ? QStringLiteral("needs %1 px of height, has %2").arg(need).arg(l->height())
                                      : QString();
        }
        const int lines = int(l->text().count(QLatin1Char('\n'))) + 1;
        // The first line takes the font height and each further one the line spacing. With a
        // height of 16 and a spacing of 18, three lines need 16 + 2 * 18 = 52 px; the one pixel of
        // tolerance below lets 51 pass and reports 50.
        const int need = fm.height() + (lines - 1) * fm.lineSpacing();
        if (need > room.height() + 1)
            return QStringLiteral("%1 lines need %2 px of height, has %3").arg(lines).arg(need).arg(room.height());
        return wide(l->text(), room.width());
    }
    if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
        auto *b = static_cast<QAbstractButton *>(w);
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        // The style knows how much width the indicator takes, so it is asked for the rectangle
        // left for the text.
        const auto element = qobject_cast<QCheckBox *>(w) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
        return wide(b->text(), b->style()->subElementRect(element, &opt, b).width());
    }
    // Eight pixels are kept off the text, plus the icon and a gap of 4: a button 100 wide with a
    // 16 px icon leaves 100 - 8 - 20 = 72.
    if (auto *b = qobject_cast<QPushButton *>(w))
        return wide(b->text(), b->width() - 8 - (b->icon().isNull() ? 0 : b->iconSize().width() + 4));
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        // The edit field leaves out the arrow, which the text may not run under.
        return wide(c->currentText(),
                    c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width());
    }
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return wide(g->title(), g->width() - 8);
    if (auto *t = qobject_cast<QTabBar *>(w)) {
        for (int i = 0; i < t->count(); ++i)
            if (const QString cut = wide(t->tabText(i), t->tabRect(i).width() - 8); !cut.isEmpty())
                return cut;
    }
    // Line edits, text areas and lists arrive here unmeasured, since their content can scroll.
    return QString();
}

// Widgets that lie over their siblings by design.
inline bool overlapsByDesign(const QWidget *w)
{
    // A focus frame is drawn around another widget, and a tab widget lays out its own bar and
    // pages. For a window without a parent the cast receives null and yields null.
    return qobject_cast<const QFocusFrame *>(w) || qobject_cast<const QTabWidget *>(w->parentWidget())
           || w->objectName().startsWith(QLatin1String("qt_scrollarea"));
}

// Everything wrong with the window as seen, one line per fault.
inline QStringList lookProblems(QWidget *window)
{
    QStringList out;
    const QString where = nameOf(window) + QStringLiteral(": ");
    // The frame geometry includes the title bar and borders, so these must fit into the available
    // area too.
    if (QScreen *s = window->screen(); s && !s->availableGeometry().contains(window->frameGeometry()))
        out << where + QStringLiteral("window at (%1,%2 %3x%4) leaves the screen (%5x%6)")
                           .arg(window->frameGeometry().x()).arg(window->frameGeometry().y())
                           .arg(window->frameGeometry().width()).arg(window->frameGeometry().height())
                           .arg(s->availableGeometry().width()).arg(s->availableGeometry().height());
    const int least = programPixels();
    // findChildren goes down through all levels but leaves out the window itself, which is
    // therefore added in front.
    QList<QWidget *> all = window->findChildren<QWidget *>();
    all.prepend(window);
    for (QWidget *w : all) {
        // Dialogs owned by the window are among its descendants, yet they are windows with their
        // own coordinates and are passed over.
        if (!w->isVisible() || (w != window && w->isWindow()))
            continue;
        if (!shownText(w).isEmpty()) {
            if (const int px = QFontInfo(w->font()).pixelSize(); px < least)
                out << where + nameOf(w) + QStringLiteral(" \"%1\" is drawn %2 px high, less than %3")
                                               .arg(shownText(w).left(40)).arg(px).arg(least);
            if (const QString cut = textCut(w); !cut.isEmpty())
                out << where + nameOf(w) + QStringLiteral(" cut: ") + cut;
        }
        // Children of a scroll area's viewport may be larger than it: they scroll.
        const bool scrolls = w->parentWidget() && qobject_cast<QAbstractScrollArea *>(w->parentWidget()->parentWidget())
                             && w->parentWidget() == static_cast<QAbstractScrollArea *>(w->parentWidget()->parentWidget())->viewport();
        // A widget's geometry is given in its parent's coordinates, as is the parent's rect: in a
        // parent 200 wide, a child at x 190 with width 20 ends at 210 and is reported. Testing for
        // the window first guarantees a parent for the calls that follow.
        if (w != window && !scrolls && !overlapsByDesign(w) && !w->parentWidget()->rect().contains(w->geometry()))
            out << where + nameOf(w) + QStringLiteral(" leaves its parent ") + nameOf(w->parentWidget());
        // Only direct children are gathered, because geometries can be compared only within one
        // parent.
        QList<QWidget *> children;
        for (QObject *o : w->children())
            if (auto *c = qobject_cast<QWidget *>(o); c && c->isVisible() && !c->isWindow() && !overlapsByDesign(c))
                children << c;
        // Starting j after i reports a pair once: three children give 0-1, 0-2 and 1-2. Widgets
        // that merely touch do not intersect.
        for (int i = 0; i < children.size(); ++i)
            for (int j = i + 1; j < children.size(); ++j)
                if (children.at(i)->geometry().intersects(children.at(j)->geometry()))
                    out << where + nameOf(children.at(i)) + QStringLiteral(" overlaps ") + nameOf(children.at(j));
    }
    return out;
}
