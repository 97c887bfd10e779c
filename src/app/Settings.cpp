/*
 * Moves the tool's settings between program.ini and the main window's controls, with tables that
 * pair most keys with a control and a default. LoadSettings reads the file and leaves the object
 * with the caller, as a record of what the file held. SaveSettings collects the window's values in
 * a copy, compares it with that record and carries only the differences into the file as it is by
 * then. The language and two raw commands live in globals rather than in controls, so both
 * directions use those too.
 */
#include "Settings.h"
#include "AppError.h"
#include "Catalogue.h"
#include "Commands.h"
#include "IniFile.h"
#include "LangList.h"
#include "Panel.h"
#include "Paths.h"
#include "FileLock.h"
#include "ui_Tfrm_Main.h"

namespace {
const QString kSys = QStringLiteral("Sys");
const QString kCom = QStringLiteral("Com");
const QString kDtu = QStringLiteral("DTU");

// The stored lists and texts, in the order they are read and written.
struct ListKey {
    // Refers to one of the section constants above; an entry holds no string of its own.
    const QString &section;
    const char *key;
    // A pointer to member, since the tables exist before any window does; the functions below
    // apply it to the ui they are given.
    QComboBox *Ui::Tfrm_Main::*list;
    // The default is a position in the list, not a value: 10 for BaudRate selects the eleventh
    // entry.
    int def;
};
const ListKey kPcLists[] = {{kCom, "ComName", &Ui::Tfrm_Main::cbb_Open_ComName, 0},
                            {kCom, "BaudRate", &Ui::Tfrm_Main::cbb_Open_BaudRate, 10},
                            {kCom, "Parity", &Ui::Tfrm_Main::cbb_Open_Parity, 0},
                            {kCom, "Byte", &Ui::Tfrm_Main::cbb_Open_Byte, 1},
                            {kCom, "Stop", &Ui::Tfrm_Main::cbb_Open_Stop, 0}};
// The same key names as for the PC port, kept apart by their section alone.
const ListKey kDeviceLists[] = {{kDtu, "BaudRate", &Ui::Tfrm_Main::cbb_Com_BaudRate, 10},
                                {kDtu, "Parity", &Ui::Tfrm_Main::cbb_Com_Parity, 0},
                                {kDtu, "Byte", &Ui::Tfrm_Main::cbb_Com_Byte, 1},
                                {kDtu, "Stop", &Ui::Tfrm_Main::cbb_Com_Stop, 0}};
// Has no section because these texts are all read from and written to the DTU section.
struct TextKey {
    const char *key;
    QLineEdit *Ui::Tfrm_Main::*field;
    const char *def;
};
const TextKey kTexts[] = {{"DevID", &Ui::Tfrm_Main::edt_DevID, "LOGIN:1001"},
                          {"HeartbeatFormat", &Ui::Tfrm_Main::edt_HeartbeatFormat, "LOG"},
                          {"HeartbeatTime", &Ui::Tfrm_Main::edtl_HeartbeatTime, "50"},
                          {"WaitTime", &Ui::Tfrm_Main::edt_WaitTime, "10"},
                          {"WaitLength", &Ui::Tfrm_Main::edt_WaitLen, "200"},
                          {"RestartTime", &Ui::Tfrm_Main::edt_RestartTime, "1800"}};

// Taking the array by reference lets the compiler deduce N, so a table can grow without a count to
// update.
template <size_t N> void readLists(Ui::Tfrm_Main *ui, const IniFile &ini, const ListKey (&keys)[N])
{
    for (const ListKey &k : keys)
        selectIndex(ui->*k.list, ini.readInteger(k.section, QLatin1String(k.key), k.def));
}

// Stores positions, so reordering the entries of a list changes what an existing file means. With
// nothing selected, -1 is written.
template <size_t N> void writeLists(Ui::Tfrm_Main *ui, IniFile &ini, const ListKey (&keys)[N])
{
    for (const ListKey &k : keys)
        ini.writeInteger(k.section, QLatin1String(k.key), (ui->*k.list)->currentIndex());
}
} // namespace

void LoadSettings(Ui::Tfrm_Main *ui, Panel *panel, std::unique_ptr<IniFile> &file)
{
    // Replaces any object the caller held. It must stay unchanged until the save, which takes it
    // as the state the file was read in.
    file = std::make_unique<IniFile>(fileBesideProgram(QStringLiteral("program.ini")));
    file->load();
    const IniFile &ini = *file;

    LanguageSetting = ini.readBool(kSys, QStringLiteral("Lang"), IsChineseLocale());
    readLists(ui, ini, kPcLists);

    selectIndex(ui->cbb_APN, ini.readInteger(kDtu, QStringLiteral("APN Index"), 0));
    // Goes by the entry the list really took, not by the number read, so the APN field agrees with
    // the list. With no entry selected, it is left alone.
    switch (ui->cbb_APN->currentIndex()) {
    case 0: panel->SetApnFixed(QStringLiteral("CMNET")); break;
    case 1: panel->SetApnFixed(QStringLiteral("UNINET")); break;
    case 2: panel->SetApnOther(ini.readString(kDtu, QStringLiteral("APN Str"), QStringLiteral("CMNET"))); break;
    default: break;
    }

    for (int n = 1; n <= 4; ++n) {
        const QString s = QString::number(n);
        const LinkControls &l = panel->link(n);
        // Without a stored key only link 1 is on. The link number is part of each key: enable1,
        // IP1, Port1, Protocol1, up to 4.
        l.enable->setChecked(ini.readBool(kDtu, QStringLiteral("enable") + s, n == 1));
        l.host->setText(ini.readString(kDtu, QStringLiteral("IP") + s, DefaultServerHost()));
        l.port->setText(ini.readString(kDtu, QStringLiteral("Port") + s, QStringLiteral("2317")));
        selectIndex(l.protocol, ini.readInteger(kDtu, QStringLiteral("Protocol") + s, 0));
    }

    readLists(ui, ini, kDeviceLists);
    for (const TextKey &t : kTexts)
        (ui->*t.field)->setText(ini.readString(kDtu, QLatin1String(t.key), QLatin1String(t.def)));

    CipMuxCommand = ini.readString(kDtu, QStringLiteral("CIPMUX"), QStringLiteral("AT + CIPMUX = 0"));
    CipModeCommand = ini.readString(kDtu, QStringLiteral("CIPMODE"), QStringLiteral("AT + CIPMODE = 1"));
}

namespace {
// Every key the tool keeps, with the values of the window now.
void writeSettings(Ui::Tfrm_Main *ui, const Panel *panel, IniFile &ini, const std::function<void(IniFile &)> &more)
{
    // The language stays known for a later save, after the table is gone.
    if (LangList)
        LanguageSetting = LangList->IsChinese;
    ini.writeBool(kSys, QStringLiteral("Lang"), LanguageSetting);
    writeLists(ui, ini, kPcLists);
    ini.writeInteger(kDtu, QStringLiteral("APN Index"), ui->cbb_APN->currentIndex());
    // Written whichever entry is selected, though loading reads it back for entry 2 only.
    ini.writeString(kDtu, QStringLiteral("APN Str"), ui->edt_APN_other->text());
    for (int n = 1; n <= 4; ++n) {
        const QString s = QString::number(n);
        const LinkControls &l = panel->link(n);
        ini.writeBool(kDtu, QStringLiteral("enable") + s, l.enable->isChecked());
        ini.writeString(kDtu, QStringLiteral("IP") + s, l.host->text());
        ini.writeString(kDtu, QStringLiteral("Port") + s, l.port->text());
        ini.writeInteger(kDtu, QStringLiteral("Protocol") + s, l.protocol->currentIndex());
    }
    writeLists(ui, ini, kDeviceLists);
    for (const TextKey &t : kTexts)
        ini.writeString(kDtu, QLatin1String(t.key), (ui->*t.field)->text());
    ini.writeString(kDtu, QStringLiteral("CIPMUX"), CipMuxCommand);
    ini.writeString(kDtu, QStringLiteral("CIPMODE"), CipModeCommand);
    // An empty function would throw when called, and the parameter is empty by default in
    // SaveSettings.
    if (more)
        more(ini);
}
} // namespace

void SaveSettings(Ui::Tfrm_Main *ui, const Panel *panel, std::unique_ptr<IniFile> &file,
                  const std::function<void(IniFile &)> &more)
{
    // A successful save releases the object, so a later one reads the file afresh to have
    // something to compare with.
    if (!file) {
        file = std::make_unique<IniFile>(fileBesideProgram(QStringLiteral("program.ini")));
        file->load();
    }
    // The window's values now, against the file as it was read: only the keys
    // whose value the window changed (and any the file lacks) reach the file
    // as it is now, so that what another window, the station or dtu-cli wrote
    // meanwhile stays.
    IniFile ini = *file;
    // Fills the copy and leaves *file as read. If Parity was read as 0 and the window still has 0,
    // a 2 written by another program meanwhile stays; if the window has 1, that 1 is written.
    writeSettings(ui, panel, ini, more);
    const IniFile &before = *file;
    if (!editIniFile(ini.path(), [&](IniFile &now) { now.applyChanges(before, ini); }, nullptr))
        throw AppError(QStringLiteral("Unable to write to %1").arg(ini.path()));
    // Reached only after a successful write. When the exception is thrown, the object is kept, and
    // another attempt compares with the same values.
    file.reset();
}
