/*
 * Builds the main window and gives it a maker for the about, APN and AT windows, which runs on
 * makeWindows rather than here. The three reach the main window through the callbacks passed to
 * them.
 */
#include "AppWindows.h"
#include "DeviceText.h"
#include "Dialogs.h"
#include "Tfrm_APN.h"
#include "Tfrm_AT.h"
#include "Tfrm_About.h"
#include "Tfrm_Main.h"
#include "WindowLook.h"
#include "ui_Tfrm_Main.h"

Tfrm_Main *createMainWindow()
{
    applyProgramLook();
    auto *main = new Tfrm_Main;
    // main is captured as a plain pointer: the three windows are its children, so they are deleted
    // with it.
    main->setWindowMaker([main] {
        auto *about = new Tfrm_About([main](const QString &m) { showErrorBox(main, m); }, main);
        auto *apn = new Tfrm_APN([main](const QString &t) { main->ui->edt_APN_other->setText(t); },
                                 [](QWidget *owner, const QString &t) { showPlainMessage(owner, t); }, main);
        auto *at = new Tfrm_AT([main](const QString &t) { main->comm().SendCommand(deviceBytes(t)); }, main);
        // Only the main window's close ends the program.
        for (QWidget *aux : {static_cast<QWidget *>(about), static_cast<QWidget *>(apn), static_cast<QWidget *>(at)})
            aux->setAttribute(Qt::WA_QuitOnClose, false);
        main->setWindows(about, apn, at);
    });
    return main;
}

AppWindows createWindows()
{
    AppWindows w;
    w.frm_Main = createMainWindow();
    // Must come before the pointers are read below, since the maker creates those windows.
    w.frm_Main->makeWindows();
    w.frm_About = w.frm_Main->aboutWindow();
    w.frm_APN = w.frm_Main->apnWindow();
    w.frm_AT = w.frm_Main->atWindow();
    return w;
}

void destroyWindows(AppWindows &w)
{
    delete w.frm_Main;   // owns the other three
    // Clears all four pointers, as the children went with their parent.
    w = AppWindows();
}
