#pragma once
#include <QFont>
#include <QLabel>
#include <QWidget>

// The windows are laid out at fixed places for a compact 11-pixel font;
// larger desktop defaults would clip their captions. Captions come from
// lang.txt too, so labels show them as plain text, never as markup.
inline void applyWindowLook(QWidget *w)
{
    QFont f = w->font();
    f.setPixelSize(11);
    w->setFont(f);
    for (QLabel *l : w->findChildren<QLabel *>())
        l->setTextFormat(Qt::PlainText);
}
