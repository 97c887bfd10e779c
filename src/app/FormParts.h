#pragma once
#include <QString>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

// Pieces the bench's forms share.

// An example of what a field takes, as a quiet line under it: not in the
// field, where it would look like a value already set.
void showExample(QLabel *line, const QString &example);

// A path field with its Choose button: the button asks for a file to open,
// in a chooser titled as the field's label without its colon.
void choosePathWith(QDialog *dialog, QLineEdit *path, QPushButton *choose, const QString &label, const QString &filter);

// The title of a dialog opened by a menu entry: the entry's text, without "..." or its access key.
QString titleOf(const char *menuKey);

// Room for about this many characters in a field.
void makeRoom(QLineEdit *field, int characters);
