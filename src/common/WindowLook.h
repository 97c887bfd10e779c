#pragma once
#include <QString>

class QWidget;

// The windows are laid out at fixed places, as on Windows, for an 11-pixel
// font with Arial's metrics (Liberation Sans where installed), and drop-down
// lists draw a narrow arrow so that their items fit. Set once for the whole
// program, before the first window is made.
void applyProgramLook();

// Captions come
// from lang.txt too, so labels show them as plain text, never as markup.
// Edit fields take text of any length. A list changes by the mouse wheel
// only while it has the focus.
void applyWindowLook(QWidget *window);

// A window caption; an empty one is shown as a blank, since an empty title
// makes the window manager show the program's file name instead.
void setCaption(QWidget *window, const QString &text);

// Places a window in the middle of the screen it is on.
void centerOnScreen(QWidget *window);
