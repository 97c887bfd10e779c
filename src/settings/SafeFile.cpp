#include "SafeFile.h"
#include "FileLock.h"
#include "Catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(QString *error, int errnum)
{
    if (error)
        *error = GetErrorText(errnum);
    return false;
}

// Every byte, or false with errno set (a short write on a full disk is one).
bool writeAll(int fd, const char *data, qint64 size, off_t at = -1)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = at < 0 ? ::write(fd, data + done, size_t(size - done))
                                 : ::pwrite(fd, data + done, size_t(size - done), at + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool closeChecked(int fd)
{
    // Linux closes the descriptor even when close() reports an error.
    return ::close(fd) == 0 || errno == EINTR;
}

// The folder takes no new file: the file is overwritten where it stands,
// and on a failed write it gets its old bytes back.
bool writeInPlace(const QByteArray &path, const QByteArray &bytes, QString *error, bool privateFile)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fail(error, errno);
    QByteArray old;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return fail(error, e);
        }
        if (n == 0)
            break;
        old.append(buf, n);
    }
    if (privateFile)
        (void)::fchmod(fd, 0600);
    if (writeAll(fd, bytes.constData(), bytes.size(), 0) && ::ftruncate(fd, off_t(bytes.size())) == 0
        && ::fsync(fd) == 0)
        return closeChecked(fd) || fail(error, errno);
    const int e = errno;
    // Overwriting bytes that are there needs no new room.
    if (writeAll(fd, old.constData(), old.size(), 0))
        (void)!::ftruncate(fd, off_t(old.size()));
    (void)::fsync(fd);
    ::close(fd);
    return fail(error, e);
}

// A file opened for appending, locked against other processes appending to
// it at the same moment (a failed write is taken back, and must be the last).
class LogFile
{
public:
    LogFile(const QString &path, QString *error) : m_error(error)
    {
        if (path.trimmed().isEmpty()) {
            say(GetText("lang_Why_NoFile"));
            return;
        }
        if (QFileInfo(path).isDir()) {
            say(GetText("lang_Why_Folder"));
            return;
        }
        do
            m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0) {
            say(GetErrorText(errno));
            return;
        }
        // Another program appending is waited for, but not for ever.
        if (!lockWithDeadline(m_fd, FileLock::kDeadlineMs)) {
            say(errno == EWOULDBLOCK ? GetText("lang_Why_LockHeld").arg(QDir::toNativeSeparators(path))
                                     : GetErrorText(errno));
            close();
            return;
        }
        struct stat st = {};
        if (::fstat(m_fd, &st) != 0) {
            say(GetErrorText(errno));
            close();
            return;
        }
        m_size = st.st_size;
    }
    ~LogFile() { close(); }
    bool isOpen() const { return m_fd >= 0; }
    qint64 size() const { return m_size; }

    // Room for a line reserved now, where the file system can tell.
    bool reserve(qint64 bytes)
    {
#ifdef FALLOC_FL_KEEP_SIZE
        if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, off_t(m_size), off_t(bytes)) != 0
            && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO))
            return say(GetErrorText(errno));
#else
        Q_UNUSED(bytes);
#endif
        return true;
    }

    // The bytes whole and on the disk, or nothing of them.
    bool append(const QByteArray &bytes)
    {
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return takeBack(n == 0 ? ENOSPC : errno);
            done += n;
        }
        if (::fsync(m_fd) != 0)
            return takeBack(errno);
        return true;
    }

    bool close()
    {
        if (m_fd < 0)
            return true;
        const bool ok = ::close(m_fd) == 0 || errno == EINTR;
        m_fd = -1;
        return ok || say(GetErrorText(errno));
    }

private:
    bool say(const QString &why)
    {
        if (m_error)
            *m_error = why;
        return false;
    }
    bool takeBack(int errnum)
    {
        // No half line stays behind to be glued to the next one.
        (void)!::ftruncate(m_fd, off_t(m_size));
        (void)::fsync(m_fd);
        return say(GetErrorText(errnum));
    }

    int m_fd = -1;
    qint64 m_size = 0;
    QString *m_error;
};

} // namespace

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error, bool privateFile)
{
    // A link is followed: the file it names is replaced, the link stays.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        target = info.canonicalFilePath();
    const QByteArray file = QFile::encodeName(target);
    if (QFileInfo(target).isDir())
        return fail(error, EISDIR);

    struct stat st = {};
    const bool exists = ::stat(file.constData(), &st) == 0;
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = file + ".tmp" + QByteArray::number(QRandomGenerator::global()->generate() % 1000000);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateFile ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int e = errno;
        if ((e == EACCES || e == EPERM || e == EROFS) && exists && ::access(file.constData(), W_OK) == 0)
            return writeInPlace(file, bytes, error, privateFile);
        return fail(error, e);
    }
    auto abandon = [&](int e) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(error, e);
    };
    if (exists && !privateFile && ::fchmod(fd, st.st_mode & 07777) != 0)
        return abandon(errno);
    if (!writeAll(fd, bytes.constData(), bytes.size()) || ::fsync(fd) != 0)
        return abandon(errno);
    if (!closeChecked(fd)) {
        const int e = errno;
        ::unlink(temp.constData());
        return fail(error, e);
    }
    if (::rename(temp.constData(), file.constData()) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        return fail(error, e);
    }
    // The rename itself reaches the disk with the folder's sync.
    return syncFolderOf(target, error);
}

bool syncWritten(int fd, QString *error)
{
    return ::fsync(fd) == 0 || fail(error, errno);
}

bool syncFolderOf(const QString &path, QString *error)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return true;   // a folder that may not be read cannot be synced; the rename stands
    const bool synced = ::fsync(dir) == 0 || errno == EINVAL;
    const int e = errno;
    ::close(dir);
    return synced || fail(error, e);
}

bool appendWhole(const QString &path, const QByteArray &bytes, QString *error, const QByteArray &headerIfEmpty)
{
    LogFile f(path, error);
    if (!f.isOpen())
        return false;
    return f.append(f.size() == 0 ? headerIfEmpty + bytes : bytes) && f.close();
}

bool canAppend(const QString &path, qint64 room, QString *error)
{
    LogFile f(path, error);
    return f.isOpen() && f.reserve(room) && f.close();
}
