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
const QString kSys = QStringLiteral("Sys");
const QString kCom = QStringLiteral("Com");
const QString kDtu = QStringLiteral("DTU");

template <class T> T *child(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

struct ListKey {
    const QString &section;
    const char *key;
    const char *list;
    int def;
};
} // namespace

void LoadSettings(QWidget *root, Panel *panel, std::unique_ptr<IniFile> &file)
{
    file = std::make_unique<IniFile>(fileBesideProgram(QStringLiteral("program.ini")));
    file->load();
    const IniFile &ini = *file;

    LanguageSetting = ini.readBool(kSys, QStringLiteral("Lang"), IsChineseLocale());

    const ListKey com[] = {{kCom, "ComName", "cbb_Open_ComName", 0}, {kCom, "BaudRate", "cbb_Open_BaudRate", 10},
                           {kCom, "Parity", "cbb_Open_Parity", 0},   {kCom, "Byte", "cbb_Open_Byte", 1},
                           {kCom, "Stop", "cbb_Open_Stop", 0}};
    for (const ListKey &k : com)
        selectIndex(child<QComboBox>(root, QLatin1String(k.list)), ini.readInteger(k.section, QLatin1String(k.key), k.def));

    QComboBox *apn = child<QComboBox>(root, QStringLiteral("cbb_APN"));
    selectIndex(apn, ini.readInteger(kDtu, QStringLiteral("APN Index"), 0));
    switch (apn->currentIndex()) {
    case 0: panel->SetApnFixed(QStringLiteral("CMNET")); break;
    case 1: panel->SetApnFixed(QStringLiteral("UNINET")); break;
    case 2: panel->SetApnOther(ini.readString(kDtu, QStringLiteral("APN Str"), QStringLiteral("CMNET"))); break;
    default: break;
    }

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

    const ListKey dtu[] = {{kDtu, "BaudRate", "cbb_Com_BaudRate", 10}, {kDtu, "Parity", "cbb_Com_Parity", 0},
                           {kDtu, "Byte", "cbb_Com_Byte", 1},          {kDtu, "Stop", "cbb_Com_Stop", 0}};
    for (const ListKey &k : dtu)
        selectIndex(child<QComboBox>(root, QLatin1String(k.list)), ini.readInteger(k.section, QLatin1String(k.key), k.def));

    const struct { const char *key, *field, *def; } texts[] = {
        {"DevID", "edt_DevID", "LOGIN:1001"},          {"HeartbeatFormat", "edt_HeartbeatFormat", "LOG"},
        {"HeartbeatTime", "edtl_HeartbeatTime", "50"}, {"WaitTime", "edt_WaitTime", "10"},
        {"WaitLength", "edt_WaitLen", "200"},          {"RestartTime", "edt_RestartTime", "1800"}};
    for (const auto &t : texts)
        child<QLineEdit>(root, QLatin1String(t.field))
            ->setText(ini.readString(kDtu, QLatin1String(t.key), QLatin1String(t.def)));

    CipMuxCommand = ini.readString(kDtu, QStringLiteral("CIPMUX"), QStringLiteral("AT + CIPMUX = 0"));
    CipModeCommand = ini.readString(kDtu, QStringLiteral("CIPMODE"), QStringLiteral("AT + CIPMODE = 1"));
}

void SaveSettings(QWidget *root, std::unique_ptr<IniFile> &file)
{
    if (!file)
        file = std::make_unique<IniFile>(fileBesideProgram(QStringLiteral("program.ini")));
    IniFile &ini = *file;
    auto index = [root](const char *name) { return child<QComboBox>(root, QLatin1String(name))->currentIndex(); };
    auto text = [root](const QString &name) { return child<QLineEdit>(root, name)->text(); };

    ini.writeBool(kSys, QStringLiteral("Lang"), LangList ? LangList->IsChinese : LanguageSetting);
    ini.writeInteger(kCom, QStringLiteral("ComName"), index("cbb_Open_ComName"));
    ini.writeInteger(kCom, QStringLiteral("BaudRate"), index("cbb_Open_BaudRate"));
    ini.writeInteger(kCom, QStringLiteral("Parity"), index("cbb_Open_Parity"));
    ini.writeInteger(kCom, QStringLiteral("Byte"), index("cbb_Open_Byte"));
    ini.writeInteger(kCom, QStringLiteral("Stop"), index("cbb_Open_Stop"));
    ini.writeInteger(kDtu, QStringLiteral("APN Index"), index("cbb_APN"));
    ini.writeString(kDtu, QStringLiteral("APN Str"), text(QStringLiteral("edt_APN_other")));
    for (int n = 1; n <= 4; ++n) {
        const QString s = QString::number(n);
        ini.writeBool(kDtu, QStringLiteral("enable") + s, child<QCheckBox>(root, QStringLiteral("chk_NetPort") + s)->isChecked());
        ini.writeString(kDtu, QStringLiteral("IP") + s, text(QStringLiteral("edt_IP") + s));
        ini.writeString(kDtu, QStringLiteral("Port") + s, text(QStringLiteral("edt_Port") + s));
        ini.writeInteger(kDtu, QStringLiteral("Protocol") + s,
                         child<QComboBox>(root, QStringLiteral("cbb_NetProtocol") + s)->currentIndex());
    }
    ini.writeInteger(kDtu, QStringLiteral("BaudRate"), index("cbb_Com_BaudRate"));
    ini.writeInteger(kDtu, QStringLiteral("Parity"), index("cbb_Com_Parity"));
    ini.writeInteger(kDtu, QStringLiteral("Byte"), index("cbb_Com_Byte"));
    ini.writeInteger(kDtu, QStringLiteral("Stop"), index("cbb_Com_Stop"));
    ini.writeString(kDtu, QStringLiteral("DevID"), text(QStringLiteral("edt_DevID")));
    ini.writeString(kDtu, QStringLiteral("HeartbeatFormat"), text(QStringLiteral("edt_HeartbeatFormat")));
    ini.writeString(kDtu, QStringLiteral("HeartbeatTime"), text(QStringLiteral("edtl_HeartbeatTime")));
    ini.writeString(kDtu, QStringLiteral("WaitTime"), text(QStringLiteral("edt_WaitTime")));
    ini.writeString(kDtu, QStringLiteral("WaitLength"), text(QStringLiteral("edt_WaitLen")));
    ini.writeString(kDtu, QStringLiteral("RestartTime"), text(QStringLiteral("edt_RestartTime")));
    ini.writeString(kDtu, QStringLiteral("CIPMUX"), CipMuxCommand);
    ini.writeString(kDtu, QStringLiteral("CIPMODE"), CipModeCommand);

    if (!ini.save())
        throw AppError(QStringLiteral("Unable to write to %1").arg(ini.path()));
    file.reset();
}
