#pragma once
#include <QChar>
#include <QObject>

// Numeric fields take digits, "." and backspace; any other typed character
// comes back as the zero character and is dropped.
QChar edt_WaitTimeKeyPress(QChar key);

// Applies edt_WaitTimeKeyPress to what is typed into the line edits it
// watches: the characters of key presses that type text, and text that an
// input method commits. Keys that type nothing (Delete, Tab, arrows, Home,
// End, shortcuts) and pasting pass untouched.
class NumericKeyFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
