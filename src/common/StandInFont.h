#pragma once
#include <QByteArray>
#include <QString>

// A byte that is not text shows as its stand-in character (DeviceText.h), a
// private-use character that some installed fonts draw as a letter or a
// sign ("¯"), which would pass for real text. This font has one glyph, an
// empty box, for every stand-in, and nothing else; placed in the program's
// font list after the text fonts, it draws every stand-in as a box.
QByteArray standInFontData();

// Registers the font once; its family name (empty if it could not be loaded).
QString standInFontFamily();
