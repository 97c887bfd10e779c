#include "AppWindows.h"
#include "Tfrm_Main.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dtu-config"));
    AppWindows windows = createWindows();
    Tfrm_Main *main = windows.frm_Main;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        main->move(screen->availableGeometry().center() - main->rect().center());
    main->show();
    const int rc = app.exec();
    destroyWindows(windows);
    return rc;
}
