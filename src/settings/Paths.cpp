#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

static QString g_folder;

QString filesFolder()
{
    if (g_folder.isEmpty()) {
        const QString app = QCoreApplication::applicationDirPath();
        if (QFileInfo::exists(app + QLatin1String("/program.ini")) || QFileInfo(app).isWritable()) {
            g_folder = app;
        } else {
            g_folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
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
