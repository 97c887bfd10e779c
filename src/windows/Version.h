#pragma once
#include <QString>

class QWidget;

// "major.minor.release.build" of the program file.
QString GetVersionText();

// Opens a web address in the user's browser, decided by the address's
// scheme: none gets "http://", http and https open, any other (mailto:,
// file:, javascript:...) does not. Nothing is reported.
void OpenLink(QWidget *owner, const QString &address);
// The address OpenLink would open, or an empty URL when it opens nothing.
QString linkTarget(const QString &address);
