#include "FileLock.h"
#include "IniFile.h"
#include "Catalogue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
int openLockFile(const QByteArray &path)
{
    // Readable by all: a lock file holds nothing, and a list on a share is
    // locked by whoever uses it (flock needs no write access).
    int fd;
    do
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EACCES)
        do
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
    return fd;
}
} // namespace

FileLock::FileLock(const QString &file)
{
    take(file, -1);
}

FileLock::FileLock(const QString &file, int deadlineMs)
{
    take(file, qMax(0, deadlineMs));
}

void FileLock::take(const QString &file, int deadlineMs)
{
    const QFileInfo fi(file);
    m_lockPath = fi.absoluteFilePath() + QStringLiteral(".lock");
    m_fd = openLockFile(QFile::encodeName(m_lockPath));
    if (m_fd < 0) {
        // A folder that takes no new file (the file is written in place there).
        const QByteArray key = QCryptographicHash::hash(QFile::encodeName(fi.absoluteFilePath()),
                                                        QCryptographicHash::Sha1).toHex().left(16);
        m_lockPath = QDir::tempPath() + QStringLiteral("/dtu-config-") + QLatin1String(key) + QStringLiteral(".lock");
        m_fd = openLockFile(QFile::encodeName(m_lockPath));
    }
    if (m_fd < 0)
        return;
    int r;
    if (deadlineMs < 0) {
        do
            r = ::flock(m_fd, LOCK_EX);
        while (r != 0 && errno == EINTR);
    } else {
        // Asked again and again until the deadline: a holder that hangs (a
        // stopped program, a share that went away) holds nobody up for ever.
        QElapsedTimer waited;
        waited.start();
        int pause = 1;
        for (;;) {
            r = ::flock(m_fd, LOCK_EX | LOCK_NB);
            if (r == 0 || (errno != EWOULDBLOCK && errno != EINTR))
                break;
            if (waited.elapsed() >= deadlineMs) {
                m_busy = true;
                break;
            }
            QThread::msleep(ulong(qMin<qint64>(pause, qMax<qint64>(1, deadlineMs - waited.elapsed()))));
            pause = qMin(pause * 2, 50);
        }
    }
    if (r != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

QString FileLock::why() const
{
    if (held())
        return QString();
    return m_busy ? GetText("lang_Why_LockHeld").arg(m_lockPath) : GetText("lang_Why_NoLock");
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
