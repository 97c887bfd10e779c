#pragma once
#include <QString>

class QWidget;

// The name under which the running program is shown; set once at start.
extern QString ApplicationTitle;

// A failure's message as the error box shows it: "." appended when the last
// character sorts above ".".
QString errorBoxText(const QString &message);

// Modal boxes with the application title as caption and one OK button. The
// plain box keeps each line of its text on one line, however long.
// Qt's own texts (the buttons of boxes and dialogs, the file dialogs) in the
// language of the window: Qt's translations as the system has them.
void useQtTexts(bool chinese);

void showPlainMessage(QWidget *parent, const QString &text);
void showErrorBox(QWidget *parent, const QString &message);
// A question with Yes and No, No the default; true for Yes.
bool askYesNo(QWidget *parent, const QString &text);
