// Runs the tool on a folder as a user would, for tests that must run it as
// another user: app_probe DIR [--devid TEXT] [--read]
// Starts the windows, optionally types a registration packet and presses
// Read, then closes the main window. Prints each information-area line as
// "info: ..." and each message box as "box: ..."; exit code 0 when the
// window closed, 1 when it stayed open (questions are answered No).
#include "AppFixture.h"

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    setFilesFolder(args.at(1));
    AppWindows w = createWindows();
    BoxCatcher boxes;
    w.frm_Main->show();
    for (int i = 0; i < 6000 && !w.frm_Main->startedUp(); ++i)   // slow under sanitizers
        QTest::qWait(10);
    const int devid = args.indexOf(QStringLiteral("--devid"));
    if (devid > 0 && devid + 1 < args.size())
        w.frm_Main->ui->edt_DevID->setText(args.at(devid + 1));
    if (args.contains(QStringLiteral("--read"))) {
        QTest::mouseClick(w.frm_Main->ui->btn_Read, Qt::LeftButton);
        QTest::qWait(100);
    }
    w.frm_Main->flushInfo();
    for (const QString &line : w.frm_Main->ui->mmo_Info->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        std::printf("info: %s\n", qPrintable(line.trimmed()));
    const bool closed = w.frm_Main->close();
    for (const QString &b : boxes.boxes)
        std::printf("box: %s\n", qPrintable(b));
    destroyWindows(w);
    return closed ? 0 : 1;
}
