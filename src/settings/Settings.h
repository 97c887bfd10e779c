#pragma once
#include <memory>

class IniFile;
class Panel;
class QWidget;

// program.ini: PC port, device parameters, APN choice, language, raw commands.
// LoadSettings creates the file object; SaveSettings writes every key and
// releases it, or throws AppError("Unable to write to <path>") and keeps it.
void LoadSettings(QWidget *mainWindow, Panel *panel, std::unique_ptr<IniFile> &settingsFile);
void SaveSettings(QWidget *mainWindow, std::unique_ptr<IniFile> &settingsFile);
