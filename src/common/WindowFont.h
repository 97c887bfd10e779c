#pragma once
#include <QFont>
#include <QWidget>

// The windows are laid out at fixed places for a compact 11-pixel font;
// larger desktop defaults would clip their captions.
inline void applyWindowFont(QWidget *w)
{
    QFont f = w->font();
    f.setPixelSize(11);
    w->setFont(f);
}
