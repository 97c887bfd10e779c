#pragma once
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <functional>

// Calls a function when a widget that is no button (a label used as a link
// or hint) is clicked with the left button.
class ClickFilter : public QObject
{
public:
    ClickFilter(QObject *parent, std::function<void(QObject *)> onClick)
        : QObject(parent), m_onClick(std::move(onClick)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_onClick(watched);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QObject *)> m_onClick;
};

inline void installClickHandler(QObject *target, std::function<void()> onClick)
{
    target->installEventFilter(new ClickFilter(target, [f = std::move(onClick)](QObject *) { f(); }));
}
