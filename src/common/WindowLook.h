#pragma once
#include <QFont>
#include <QMargins>
#include <QString>

class QWidget;

// The windows are laid out at fixed places, as on Windows, for an 11-pixel
// font with Arial's metrics (Liberation Sans where installed), and drop-down
// lists draw a narrow arrow so that their items fit; fonts the system marks
// as not to be hinted (Debian's CJK fonts) are drawn unhinted. Set once for
// the whole program, before the first window is made.
void applyProgramLook();

// Captions come
// from lang.txt too, so labels show them as plain text, never as markup.
// Edit fields take text of any length. A list changes by the mouse wheel
// only while it has the focus. An arrow key on a check box does nothing.
void applyWindowLook(QWidget *window);

// A window caption; an empty one is shown as a blank, since an empty title
// makes the window manager show the program's file name instead.
void setCaption(QWidget *window, const QString &text);

// Places a window in the middle of the screen it is on, its frame inside
// the screen's available area. A window not shown yet is placed before it
// is shown, with the frame the window manager gives the program's other
// windows: moving it once it is on the screen would race with the window
// manager's own placement.
void centerOnScreen(QWidget *window);

// The frame the window manager puts around a window (title bar and
// borders): the window's own once it is shown, else that of another
// window of the program, else none.
QMargins frameMargins(const QWidget *window);

// Keeps a window whole on its screen: no larger than the available area
// (less its frame), and moved into it where it stands out.
void keepInScreen(QWidget *window);

// The program's font scaled by a factor (the program's font has a pixel
// size, no point size), bold or not.
QFont scaledFont(const QFont &base, double factor, bool bold = false);

// A menu entry's text as a title or in running text: without its access key
// ("&Save", "保存(&S)") and without "...".
QString plainEntryText(QString text);
