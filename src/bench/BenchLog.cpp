/*
 * Turns bench records into CSV lines and appends them to a log file that several processes may
 * share. Each append builds its whole text first, then goes through a LogFile, which opens the
 * file, locks it and notes its length before anything is written. That length decides whether the
 * header is needed and is where a failed write is cut back to. Failures come back as false with a
 * message in the caller's error string.
 */
#include "BenchLog.h"
#include "Catalogue.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A leading character that a spreadsheet could take for a formula gets an apostrophe first, so
// that it ends up inside any quotes: -5,3 becomes "'-5,3".
QString csvField(const QString &text)
{
    QString t = text;
    if (!t.isEmpty() && QStringLiteral("=+-@\t\r").contains(t.at(0)))
        t.prepend(QLatin1Char('\''));
    if (!t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('"')) && !t.contains(QLatin1Char('\n'))
        && !t.contains(QLatin1Char('\r')))
        return t;
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// A negative number means none and leaves the cell empty. A fate other than "used" follows the
// number, so 12 with fate x gives "12 x".
QString numberCell(const BenchRecord &r)
{
    if (r.number < 0)
        return QString();
    const QString n = QString::number(r.number);
    return r.numberFate.isEmpty() || r.numberFate == QLatin1String("used") ? n : n + QLatin1Char(' ') + r.numberFate;
}

namespace {

// The log opened for appending, locked against other processes appending to
// it at the same moment (a failed line is taken back, and must be the last).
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
        int r;
        do
            r = ::flock(m_fd, LOCK_EX);
        while (r != 0 && errno == EINTR);
        // Measured after the lock is asked for: a length read earlier could miss another process's
        // new line, and takeBack would cut that line off.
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
        // Only errors about space, quota, file size or the device count as failure; a file system
        // without fallocate passes. The visible length stays unchanged, so an empty file still
        // gets its header later.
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
            // A short write just continues from done; a write of zero bytes is reported as a full
            // disk.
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
        // After EINTR Linux has already released the descriptor, so closing again could hit one
        // opened since by another thread.
        const bool ok = ::close(m_fd) == 0 || errno == EINTR;
        m_fd = -1;
        return ok || say(GetErrorText(errno));
    }

private:
    // Returns false so that callers can report and fail in one expression.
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
    // Length at opening; append does not advance it, so takeBack removes everything written
    // through this object.
    qint64 m_size = 0;
    QString *m_error;
};

constexpr qint64 kLineRoom = 512;   // what a line usually takes, and then some

} // namespace

// Creates the file when it does not exist and leaves it empty.
bool benchLogWritable(const QString &path, QString *error)
{
    LogFile f(path, error);
    return f.isOpen() && f.reserve(kLineRoom) && f.close();
}

// The order of the fields must match the header written by appendBenchLog.
QString benchLogLine(const BenchRecord &r)
{
    // Local time with its offset from UTC, so lines from several PCs sort.
    const QDateTime when = r.when.toOffsetFromUtc(r.when.offsetFromUtc());
    return QStringList{csvField(when.toString(Qt::ISODate)), csvField(r.port), csvField(r.action), csvField(r.result),
                       csvField(numberCell(r)), csvField(r.unitId), csvField(r.differences)}
        .join(QLatin1Char(','));
}

bool appendBenchLog(const QString &path, const BenchRecord &r, QString *error)
{
    return appendBenchLog(path, QList<BenchRecord>{r}, error);
}

// All records go out in one append, so a failure takes back the whole batch, header included.
bool appendBenchLog(const QString &path, const QList<BenchRecord> &records, QString *error)
{
    LogFile f(path, error);
    if (!f.isOpen())
        return false;
    QString out;
    if (f.size() == 0)
        out = QStringLiteral("time,port,action,result,number,registration packet,differences\r\n");
    for (const BenchRecord &r : records)
        out += benchLogLine(r) + QLatin1String("\r\n");
    return f.append(out.toUtf8()) && f.close();
}
