#pragma once
#include <QLocale>
#include <QString>

class QFileDialog;
class QWidget;

// The name under which the running program is shown; set once at start.
extern QString ApplicationTitle;

// A line of the information area as a box or the status line shows it: no
// "[Note]:" before it, no doubled colon where a part was empty.
QString plainText(const QString &text);

// A failure's message as the error box shows it: "." appended when the last
// character sorts above ".".
QString errorBoxText(const QString &message);

// Modal boxes with the application title as caption and one OK button. The
// plain box keeps each line of its text on one line, however long.
// Qt's own texts (the buttons of boxes and dialogs, the file dialogs) in the
// language of the window: Qt's translations as the system has them.
void useQtTexts(bool chinese);
// The locale of the window's language: the system's when it is of that language.
QLocale languageLocale(bool chinese);
// A file dialog in the window's language, its list included.
void prepareFileDialog(QFileDialog *dialog);
// Such a dialog, titled title, for a file to open or to save; a name saved
// without an extension gets suffix, so that loading finds it again. An empty
// string when cancelled.
QString askFilePath(QWidget *parent, const QString &title, const QString &filter, const QString &suffix, bool save,
                    const QString &start = QString());

void showPlainMessage(QWidget *parent, const QString &text);
void showErrorBox(QWidget *parent, const QString &message);
// A question with Yes and No, No the default; true for Yes.
bool askYesNo(QWidget *parent, const QString &text);
