/*
 * Builds the four windows and joins them. The three auxiliary ones are children of the main window
 * and act on it through the callbacks given here. A QApplication must exist before createWindows
 * runs, and destroyWindows takes everything down again.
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

AppWindows createWindows()
{
    applyProgramLook();
    AppWindows w;
    w.frm_Main = new Tfrm_Main;
    Tfrm_Main *main = w.frm_Main;
    w.frm_About = new Tfrm_About([main](const QString &m) { showErrorBox(main, m); }, main);
    w.frm_APN = new Tfrm_APN([main](const QString &t) { main->ui->edt_APN_other->setText(t); },
                             [](QWidget *owner, const QString &t) { showPlainMessage(owner, t); }, main);
    w.frm_AT = new Tfrm_AT([main](const QString &t) { main->comm().SendCommand(deviceBytes(t)); }, main);
    // Only the main window's close ends the program.
    for (QWidget *aux : {static_cast<QWidget *>(w.frm_About), static_cast<QWidget *>(w.frm_APN),
                         static_cast<QWidget *>(w.frm_AT)})
        aux->setAttribute(Qt::WA_QuitOnClose, false);
    // Comes last, because the main window needs all three pointers.
    main->setWindows(w.frm_About, w.frm_APN, w.frm_AT);
    return w;
}

void destroyWindows(AppWindows &w)
{
    delete w.frm_Main;   // owns the other three
    // Clears the pointers, which would dangle after the delete.
    w = AppWindows();
}
