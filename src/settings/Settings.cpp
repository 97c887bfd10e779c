/*
 * Carries the settings between program.ini and the widgets of the window, with a few globals for
 * what has no widget here. Tables pair each key with a widget name and a default, and both
 * directions walk the same tables, so a new row is loaded and saved alike. LoadSettings leaves the
 * parsed file with the caller, and SaveSettings writes into that same object, which preserves
 * lines the program does not know. It lets go of the object once the save has succeeded.
 */
#include "Settings.h"
#include "AppError.h"
#include "Catalogue.h"
#include "Commands.h"
#include "IniFile.h"
#include "LangList.h"
#include "Panel.h"
#include "Paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace {
// These must stand above the tables, whose rows hold references to them.
const QString kSys = QStringLiteral("Sys");
const QString kCom = QStringLiteral("Com");
const QString kDtu = QStringLiteral("DTU");

// Searches the whole tree below root and gives null when no widget has both that name and that
// type. writeLists uses the result at once, so the names in the tables must match the widgets
// exactly.
template <class T> T *child(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

// The stored lists and texts, in the order they are read and written.
struct ListKey {
    const QString &section;
    const char *key;
    const char *list;
    // A position in the list, counted from 0, not the value shown: 10 for BaudRate selects the
    // eleventh entry. The file stores positions too, so reordering a list changes what existing
    // files mean.
    int def;
};
const ListKey kPcLists[] = {{kCom, "ComName", "cbb_Open_ComName", 0}, {kCom, "BaudRate", "cbb_Open_BaudRate", 10},
                            {kCom, "Parity", "cbb_Open_Parity", 0},   {kCom, "Byte", "cbb_Open_Byte", 1},
                            {kCom, "Stop", "cbb_Open_Stop", 0}};
const ListKey kDeviceLists[] = {{kDtu, "BaudRate", "cbb_Com_BaudRate", 10}, {kDtu, "Parity", "cbb_Com_Parity", 0},
                                {kDtu, "Byte", "cbb_Com_Byte", 1},          {kDtu, "Stop", "cbb_Com_Stop", 0}};
struct TextKey {
    const char *key, *field, *def;
};
const TextKey kTexts[] = {{"DevID", "edt_DevID", "LOGIN:1001"},          {"HeartbeatFormat", "edt_HeartbeatFormat", "LOG"},
                          {"HeartbeatTime", "edtl_HeartbeatTime", "50"}, {"WaitTime", "edt_WaitTime", "10"},
                          {"WaitLength", "edt_WaitLen", "200"},          {"RestartTime", "edt_RestartTime", "1800"}};

void readLists(QWidget *root, const IniFile &ini, const ListKey *begin, const ListKey *end)
{
    for (const ListKey *k = begin; k != end; ++k)
        selectIndex(child<QComboBox>(root, QLatin1String(k->list)),
                    ini.readInteger(k->section, QLatin1String(k->key), k->def));
}

// Mirror of readLists over the same half-open range; a box with nothing selected is stored as -1.
void writeLists(QWidget *root, IniFile &ini, const ListKey *begin, const ListKey *end)
{
    for (const ListKey *k = begin; k != end; ++k)
        ini.writeInteger(k->section, QLatin1String(k->key), child<QComboBox>(root, QLatin1String(k->list))->currentIndex());
}
} // namespace

// Replaces any file object the caller held. A key that is missing falls back to its default, so
// with no program.ini the window is still filled completely.
void LoadSettings(QWidget *root, Panel *panel, std::unique_ptr<IniFile> &file)
{
    file = std::make_unique<IniFile>(fileBesideProgram(QStringLiteral("program.ini")));
    file->load();
    const IniFile &ini = *file;

    // The locale decides only while no usable language value is stored; after a save the stored
    // choice wins.
    LanguageSetting = ini.readBool(kSys, QStringLiteral("Lang"), IsChineseLocale());
    readLists(root, ini, std::begin(kPcLists), std::end(kPcLists));

    QComboBox *apn = child<QComboBox>(root, QStringLiteral("cbb_APN"));
    selectIndex(apn, ini.readInteger(kDtu, QStringLiteral("APN Index"), 0));
    // Looks at what the box now shows rather than at the number read, so the panel agrees with the
    // selection. The stored APN text matters only at index 2.
    switch (apn->currentIndex()) {
    case 0: panel->SetApnFixed(QStringLiteral("CMNET")); break;
    case 1: panel->SetApnFixed(QStringLiteral("UNINET")); break;
    case 2: panel->SetApnOther(ini.readString(kDtu, QStringLiteral("APN Str"), QStringLiteral("CMNET"))); break;
    default: break;
    }

    // The number is the suffix of keys and widgets alike: for n = 2, "enable2" goes with
    // chk_NetPort2 and "IP2" with edt_IP2. Only the first is ticked by default.
    for (int n = 1; n <= 4; ++n) {
        const QString s = QString::number(n);
        child<QCheckBox>(root, QStringLiteral("chk_NetPort") + s)
            ->setChecked(ini.readBool(kDtu, QStringLiteral("enable") + s, n == 1));
        child<QLineEdit>(root, QStringLiteral("edt_IP") + s)
            ->setText(ini.readString(kDtu, QStringLiteral("IP") + s, DefaultServerHost()));
        child<QLineEdit>(root, QStringLiteral("edt_Port") + s)
            ->setText(ini.readString(kDtu, QStringLiteral("Port") + s, QStringLiteral("2317")));
        selectIndex(child<QComboBox>(root, QStringLiteral("cbb_NetProtocol") + s),
                    ini.readInteger(kDtu, QStringLiteral("Protocol") + s, 0));
    }

    readLists(root, ini, std::begin(kDeviceLists), std::end(kDeviceLists));
    for (const TextKey &t : kTexts)
        child<QLineEdit>(root, QLatin1String(t.field))->setText(ini.readString(kDtu, QLatin1String(t.key), QLatin1String(t.def)));

    // Kept in globals rather than widgets; SaveSettings writes them back from there.
    CipMuxCommand = ini.readString(kDtu, QStringLiteral("CIPMUX"), QStringLiteral("AT + CIPMUX = 0"));
    CipModeCommand = ini.readString(kDtu, QStringLiteral("CIPMODE"), QStringLiteral("AT + CIPMODE = 1"));
}

// Gathers the state of the widgets into the file object, then writes it out in one save. Values
// that equal the stored ones leave their lines as they were.
void SaveSettings(QWidget *root, std::unique_ptr<IniFile> &file)
{
    if (!file)
        file = std::make_unique<IniFile>(fileBesideProgram(QStringLiteral("program.ini")));
    IniFile &ini = *file;

    // The live language list takes precedence; without one, the value LoadSettings set is kept.
    ini.writeBool(kSys, QStringLiteral("Lang"), LangList ? LangList->IsChinese : LanguageSetting);
    writeLists(root, ini, std::begin(kPcLists), std::end(kPcLists));
    ini.writeInteger(kDtu, QStringLiteral("APN Index"), child<QComboBox>(root, QStringLiteral("cbb_APN"))->currentIndex());
    // Stored whichever APN is selected, although LoadSettings reads it back only for index 2.
    ini.writeString(kDtu, QStringLiteral("APN Str"), child<QLineEdit>(root, QStringLiteral("edt_APN_other"))->text());
    for (int n = 1; n <= 4; ++n) {
        const QString s = QString::number(n);
        ini.writeBool(kDtu, QStringLiteral("enable") + s, child<QCheckBox>(root, QStringLiteral("chk_NetPort") + s)->isChecked());
        ini.writeString(kDtu, QStringLiteral("IP") + s, child<QLineEdit>(root, QStringLiteral("edt_IP") + s)->text());
        ini.writeString(kDtu, QStringLiteral("Port") + s, child<QLineEdit>(root, QStringLiteral("edt_Port") + s)->text());
        ini.writeInteger(kDtu, QStringLiteral("Protocol") + s,
                         child<QComboBox>(root, QStringLiteral("cbb_NetProtocol") + s)->currentIndex());
    }
    writeLists(root, ini, std::begin(kDeviceLists), std::end(kDeviceLists));
    for (const TextKey &t : kTexts)
        ini.writeString(kDtu, QLatin1String(t.key), child<QLineEdit>(root, QLatin1String(t.field))->text());
    ini.writeString(kDtu, QStringLiteral("CIPMUX"), CipMuxCommand);
    ini.writeString(kDtu, QStringLiteral("CIPMODE"), CipModeCommand);

    // The exception skips the reset below, so the caller still holds the object with the pending
    // changes and can try again.
    if (!ini.save())
        throw AppError(QStringLiteral("Unable to write to %1").arg(ini.path()));
    file.reset();
}
