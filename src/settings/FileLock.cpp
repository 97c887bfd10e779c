#include "FileLock.h"
#include "IniFile.h"
#include "Catalogue.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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
    // This second open has no O_CREAT: it only helps when the lock file is already there but may
    // not be written.
    if (fd < 0 && errno == EACCES)
        do
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
    return fd;
}
// Lock files that were not had in time, and since when.
QMutex g_stuckMutex;
QHash<QString, qint64> g_stuck;
constexpr qint64 kStuckForgetMs = 30000;
constexpr int kStuckTryMs = 200;

qint64 nowMs()
{
    // Started by the first call, so the values mean something only as differences within this
    // process.
    static QElapsedTimer clock;
    static QMutex m;
    QMutexLocker l(&m);
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}
} // namespace

namespace {
// Waits given up on whose thread is still blocked (a holder that never lets go).
std::atomic<int> g_waitsLeft{0};
constexpr int kMaxWaitsLeft = 32;

bool pollForLock(int fd, const QDeadlineTimer &deadline)
{
    int pause = 1;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || deadline.hasExpired())
            return false;
        QThread::msleep(qMin<qint64>(pause, qMax<qint64>(1, deadline.remainingTime())));
        pause = qMin(pause * 2, 50);
    }
}

struct LockWait
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    int err = 0;
};
} // namespace

bool lockWithDeadline(int fd, int deadlineMs)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK && errno != EINTR)
        return false;
    const QDeadlineTimer deadline(qMax(0, deadlineMs));
    if (deadline.hasExpired()) {
        errno = EWOULDBLOCK;
        return false;
    }
    // A blocked flock is woken the moment the holder lets go, where one that
    // polls sleeps past it and, against a holder that takes the lock again at
    // once, may never find it free. flock cannot time out, so it blocks in a
    // thread of its own on a duplicate (the same open file, so the same lock).
    const int dup = g_waitsLeft.load() < kMaxWaitsLeft ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (dup < 0)
        return pollForLock(fd, deadline);
    auto wait = std::make_shared<LockWait>();
    try {
        std::thread([wait, dup] {
            int r;
            do
                r = ::flock(dup, LOCK_EX);
            while (r != 0 && errno == EINTR);
            const int err = r == 0 ? 0 : errno;
            // Given up on: closing the duplicate after the caller closed its
            // own descriptor lets go of the lock at once.
            ::close(dup);
            std::lock_guard<std::mutex> l(wait->m);
            if (wait->abandoned)
                g_waitsLeft.fetch_sub(1);
            wait->done = true;
            wait->err = err;
            wait->cv.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        ::close(dup);
        return pollForLock(fd, deadline);
    }
    std::unique_lock<std::mutex> l(wait->m);
    const bool done = wait->cv.wait_for(l, std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime())),
                                        [&] { return wait->done; });
    if (!done) {
        wait->abandoned = true;
        g_waitsLeft.fetch_add(1);
        errno = EWOULDBLOCK;
        return false;
    }
    if (wait->err != 0) {
        errno = wait->err;
        return false;
    }
    return true;
}

FileLock::FileLock(const QString &file, int deadlineMs)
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
    if (m_fd < 0) {
        m_why = GetText("lang_Why_NoLock");
        return;
    }
    const QString key = fi.absoluteFilePath();
    int wait = deadlineMs;
    {
        QMutexLocker l(&g_stuckMutex);
        const auto it = g_stuck.constFind(key);
        // With a deadline of 5000 ms and a timeout recorded 10 s ago, the wait drops to 200 ms; 30
        // s after the recorded time the full deadline applies again.
        if (it != g_stuck.cend() && nowMs() - it.value() < kStuckForgetMs)
            wait = qMin(wait, kStuckTryMs);
    }
    const bool got = lockWithDeadline(m_fd, wait);
    // Saved at once, before the calls below can overwrite errno.
    const int err = errno;
    {
        QMutexLocker l(&g_stuckMutex);
        if (got)
            g_stuck.remove(key);
        else if (err == EWOULDBLOCK && !g_stuck.contains(key))
            g_stuck.insert(key, nowMs());
    }
    if (!got) {
        ::close(m_fd);
        m_fd = -1;
        m_why = err == EWOULDBLOCK ? GetText("lang_Why_LockHeld").arg(QDir::toNativeSeparators(key))
                                   : GetText("lang_Why_NoLock");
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
            *error = lock.why();
        return false;
    }
    IniFile ini(path);
    // Leaving here keeps a file that could not be read from being replaced by an empty one.
    if (!ini.load(error))
        return false;
    change(ini);
    return ini.save(error);
}
