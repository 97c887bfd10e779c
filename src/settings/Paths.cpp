#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

static QString g_folder;

// A folder the system's programs are installed in: never the place for a
// user's files, even where it may be written (as root).
static bool isSystemProgramFolder(const QString &folder)
{
    static const QStringList system{QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/bin"),
                                    QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral(DTU_INSTALL_BINDIR)};
    return system.contains(QDir::cleanPath(folder));
}

QString filesFolder()
{
    if (g_folder.isEmpty()) {
        const QString app = QCoreApplication::applicationDirPath();
        if (QFileInfo::exists(app + QLatin1String("/program.ini"))
            || (QFileInfo(app).isWritable() && !isSystemProgramFolder(app))) {
            g_folder = app;
        } else {
            // The same folder for the window and the command line.
            g_folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                       + QLatin1String("/dtu-config");
            QDir().mkpath(g_folder);
        }
    }
    return g_folder;
}

void setFilesFolder(const QString &folder)
{
    g_folder = folder;
}

QString fileBesideProgram(const QString &name)
{
    return QDir(filesFolder()).filePath(name);
}
