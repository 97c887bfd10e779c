#pragma once
#include <QString>

// The folder that holds program.ini, lang.txt, logo.ico and About.jpg: beside
// the program when program.ini is there or the folder is writable, else the
// user's configuration folder. Chosen once.
QString filesFolder();
// Points the lookups at another folder (tests, several benches side by side).
void setFilesFolder(const QString &folder);
QString fileBesideProgram(const QString &name);
