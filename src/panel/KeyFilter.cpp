/*
 * Keeps numeric line edits free of other characters by testing each typed or committed character
 * with edt_WaitTimeKeyPress. Text that passes whole goes on to the widget untouched; mixed text is
 * cut down to its allowed characters, which are then inserted or sent on in place of the original
 * event.
 */
#include "KeyFilter.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

QChar edt_WaitTimeKeyPress(QChar key)
{
    const char16_t c = key.unicode();
    // 8 is backspace. In the key press path typesText has already turned away control codes, so
    // there this case is not reached.
    if (c == 8 || c == '.' || (c >= '0' && c <= '9'))
        return key;
    return QChar(0);
}

static QString filtered(const QString &typed)
{
    QString out;
    for (QChar c : typed)
        if (!edt_WaitTimeKeyPress(c).isNull())
            out += c;
    return out;
}

// A key press types text when all it carries are printable characters;
// Delete (U+007F), Tab, Return and control shortcuts carry control codes.
static bool typesText(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!c.isPrint())
            return false;
    return true;
}

bool NumericKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        if (typesText(text)) {
            const QString kept = filtered(text);
            if (kept == text)
                return false;
            // Typing "1a" inserts "1"; the event itself is swallowed either way.
            if (auto *edit = qobject_cast<QLineEdit *>(watched); edit && !kept.isEmpty())
                edit->insert(kept);
            return true;
        }
    } else if (event->type() == QEvent::InputMethod) {
        auto *im = static_cast<QInputMethodEvent *>(event);
        const QString kept = filtered(im->commitString());
        if (kept != im->commitString()) {
            QInputMethodEvent changed(im->preeditString(), im->attributes());
            changed.setCommitString(kept, im->replacementStart(), im->replacementLength());
            // The replacement passes through this filter again, but its text is now unchanged by
            // filtered(), so it reaches the widget and the recursion ends.
            QCoreApplication::sendEvent(watched, &changed);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
