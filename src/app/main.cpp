#include "AppWindows.h"
#include "Paths.h"
#include "Tfrm_Main.h"
#include "Version.h"
#include "WindowLook.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDir>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    // The command line is read before the window system is reached, so that
    // --help and --version work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Configures the DTU (GPRS serial data terminal unit) over a serial port."));
    const QCommandLineOption help({"h", "help"}, "Show this help and end.");
    const QCommandLineOption version({"v", "version"}, "Show the version and end.");
    const QCommandLineOption configDir("config-dir",
                                       "Keep program.ini and look for lang.txt, logo.ico and About.jpg in DIR "
                                       "(made if missing).",
                                       "DIR");
    p.addOptions({help, version, configDir});
    p.parse(arguments);   // options of the window system (-platform ...) are left to it
    if (p.isSet(help)) {
        QString text = p.helpText();
        text.replace(QStringLiteral("<executable_name>"), QStringLiteral("dtu-config"));
        std::printf("%s", qPrintable(text));
        std::printf("\nWithout --config-dir the files are beside the program when that folder holds\n"
                    "program.ini or may be written, else in ~/.config/dtu-config/.\n");
        return 0;
    }
    if (p.isSet(version)) {
        std::printf("dtu-config %s\n", qPrintable(GetVersionText()));
        return 0;
    }
    if (p.isSet(configDir)) {
        const QString dir = QDir(p.value(configDir)).absolutePath();
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "dtu-config: cannot make the folder %s\n", qPrintable(dir));
            return 2;
        }
        setFilesFolder(dir);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dtu-config"));
    QApplication::setDesktopFileName(QStringLiteral("dtu-config"));
    // Under X the accessibility bridge connects to the session bus when the
    // first widget reports a change, and the window waits for it (without a
    // bus, libdbus first tries to start one). Connected here on a thread of
    // its own, the bus is there by the time the window needs it.
    std::unique_ptr<QThread> bus;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        bus.reset(QThread::create([] { QDBusConnection::sessionBus(); }));
        bus->start();
    }
    std::unique_ptr<Tfrm_Main> main(createMainWindow());
    centerOnScreen(main.get());
    main->show();
    const int rc = app.exec();
    main.reset();   // with the windows it owns
    if (bus)
        bus->wait();
    return rc;
}
