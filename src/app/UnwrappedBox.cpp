/*
 * Fixes a message box at the size of its unwrapped text, centred on the screen. event calls fit on
 * Show and after a layout request; fit measures the label unwrapped first and wraps it only when
 * the box would be too wide.
 */
#include "UnwrappedBox.h"
#include "WindowLook.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QScreen>

void UnwrappedBox::fit()
{
    auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    // Activating the layout and resizing can lead back here through event; the flag ends such a
    // nested call.
    if (!label || m_fitting)
        return;
    m_fitting = true;
    ensurePolished();
    label->setWordWrap(false);
    label->setMinimumWidth(0);
    label->setMaximumWidth(QWIDGETSIZE_MAX);
    layout()->activate();
    const QSize natural = layout()->totalMinimumSize();
    QSize size(qMax(natural.width(), titleRoom()), natural.height());
    const QRect room = (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
    const QMargins frame = frameMargins(this);
    const int widest = room.width() - frame.left() - frame.right() - kScreenMargin;
    if (size.width() > widest) {
        // Too long for the screen: the lines wrap at its edge, and the box
        // is as high as the wrapped lines need.
        const int others = natural.width() - label->minimumSizeHint().width();
        label->setWordWrap(true);
        // The width needed beside the label stays free: natural 1500, label 1400 and widest 1200
        // leave the label 1100.
        label->setFixedWidth(qMax(100, widest - others));
        layout()->invalidate();
        layout()->activate();
        size = QSize(widest, qMax(layout()->totalMinimumSize().height(), layout()->totalHeightForWidth(widest)));
    }
    size = size.boundedTo(room.size().shrunkBy(frame));
    if (size != this->size() || minimumSize() != maximumSize())
        setFixedSize(size);
    centerOnScreen(this);
    // The changes above can post layout requests of their own; left queued, they would bring
    // another fit.
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    m_fitting = false;
}

bool UnwrappedBox::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // QMessageBox's own handler would set its size here, so the request goes past it to
        // QDialog.
        const bool done = QDialog::event(event);
        fit();
        return done;
    }
    const bool done = QMessageBox::event(event);
    if (event->type() == QEvent::Show)
        fit();
    return done;
}

int UnwrappedBox::titleRoom() const
{
    QFont f = QApplication::font();
    f.setPixelSize(qMax(14, QFontInfo(f).pixelSize() * 13 / 10));
    f.setBold(true);
    return QFontMetrics(f).horizontalAdvance(windowTitle()) + kTitleButtons;
}
