#include "FileLock.h"
#include "IniFile.h"
#include "Catalogue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
int openLockFile(const QByteArray &path)
{
    int fd;
    do
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}
} // namespace

FileLock::FileLock(const QString &file)
{
    const QFileInfo fi(file);
    m_fd = openLockFile(QFile::encodeName(fi.absoluteFilePath() + QStringLiteral(".lock")));
    if (m_fd < 0) {
        // A folder that takes no new file (the file is written in place there).
        const QByteArray key = QCryptographicHash::hash(QFile::encodeName(fi.absoluteFilePath()),
                                                        QCryptographicHash::Sha1).toHex().left(16);
        m_fd = openLockFile(QFile::encodeName(QDir::tempPath() + QStringLiteral("/dtu-config-") + QLatin1String(key)
                                              + QStringLiteral(".lock")));
    }
    if (m_fd < 0)
        return;
    int r;
    do
        r = ::flock(m_fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);   // releases the lock
}

bool editIniFile(const QString &path, const std::function<void(IniFile &)> &change, QString *error)
{
    FileLock lock(path);
    if (!lock.held()) {
        if (error)
            *error = GetText("lang_Why_NoLock");
        return false;
    }
    IniFile ini(path);
    if (!ini.load(error))
        return false;
    change(ini);
    return ini.save(error);
}
