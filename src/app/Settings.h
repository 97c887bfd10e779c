#pragma once
#include <functional>
#include <memory>

class IniFile;
class Panel;
namespace Ui { class Tfrm_Main; }

// program.ini: PC port, device parameters, APN choice, language, raw commands.
// LoadSettings creates the file object; SaveSettings writes every key the
// tool changed since (and any the file lacks) into the file as it is now,
// under its lock, and releases it, or throws AppError("Unable to write to
// <path>") and keeps it. Lines, sections and keys of others are kept.
void LoadSettings(Ui::Tfrm_Main *ui, Panel *panel, std::unique_ptr<IniFile> &settingsFile);
// `more` writes keys of the tool's own beyond the specified ones, after them.
void SaveSettings(Ui::Tfrm_Main *ui, const Panel *panel, std::unique_ptr<IniFile> &settingsFile,
                  const std::function<void(IniFile &)> &more = {});
