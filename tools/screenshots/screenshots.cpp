// Renders the four windows in both languages to PNG files, for a person to
// look at: dtu-screenshots OUTPUT_FOLDER (needs a display, e.g. under xvfb-run).
#include "AppWindows.h"
#include "LangList.h"
#include "Paths.h"
#include "Tfrm_APN.h"
#include "Tfrm_AT.h"
#include "Tfrm_About.h"
#include "Tfrm_Main.h"

#include "ui_Tfrm_Main.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

static void shoot(QWidget *w, const QString &file)
{
    w->show();
    (void)QTest::qWaitForWindowExposed(w);
    QTest::qWait(200);
    w->grab().save(file);
    w->hide();
}

// Shoots the modal box that an action opens, then closes it.
static void shootModal(const std::function<void()> &open, const QString &file)
{
    QTimer::singleShot(400, [file] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            w->grab().save(file);
            w->close();
        }
    });
    open();
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("program.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Sys]\r\nLang=1\r\n[Ports]\r\nCOM1=/nonexistent\r\n");
    ini.close();
    setFilesFolder(dir.path());
    AppWindows w = createWindows();
    for (const char *lang : {"zh", "en"}) {
        shoot(w.frm_Main, out + QStringLiteral("/main_%1.png").arg(lang));
        shoot(w.frm_About, out + QStringLiteral("/about_%1.png").arg(lang));
        shoot(w.frm_APN, out + QStringLiteral("/apn_%1.png").arg(lang));
        shoot(w.frm_AT, out + QStringLiteral("/at_%1.png").arg(lang));
        shootModal([&] { w.frm_Main->ui->N13->trigger(); }, out + QStringLiteral("/sms_help_%1.png").arg(lang));
        shootModal([&] { w.frm_Main->panel().lbl_Hint_APNClick(w.frm_Main->ui->Label3); },
                   out + QStringLiteral("/hint_workmode_%1.png").arg(lang));
        w.frm_Main->SwitchLanguage();
    }
    destroyWindows(w);
    return 0;
}
