// Starts the tool on a folder, changes a value and closes the main window,
// as a user would: exit code 0 when the window closed, 1 when it stayed open
// (each message box shown is printed and answered No).
#include "AppFixture.h"

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    setFilesFolder(QString::fromLocal8Bit(argv[1]));
    AppWindows w = createWindows();
    BoxCatcher boxes;
    w.frm_Main->show();
    w.frm_Main->ui->edt_DevID->setText(QString::fromLocal8Bit(argv[2]));
    const bool closed = w.frm_Main->close();
    for (const QString &b : boxes.boxes)
        std::printf("%s\n", qPrintable(b));
    destroyWindows(w);
    return closed ? 0 : 1;
}
