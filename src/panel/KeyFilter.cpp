#include "KeyFilter.h"

#include <QKeyEvent>

QChar edt_WaitTimeKeyPress(QChar key)
{
    const ushort c = key.unicode();
    if (c == 8 || c == '.' || (c >= '0' && c <= '9'))
        return key;
    return QChar(0);
}

bool NumericKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        // Keys that type nothing (arrows, Delete) are not characters.
        if (!text.isEmpty() && edt_WaitTimeKeyPress(text.at(0)).isNull())
            return true;
    }
    return QObject::eventFilter(watched, event);
}
