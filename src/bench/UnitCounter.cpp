/*
 * Keeps the next unit number in an INI file that several processes share. Each operation takes a
 * FileLock first and then loads the file afresh, so it works on the current number and not on a
 * remembered one. The lock is declared before the IniFile and lives to the end of the function,
 * which puts the save inside it.
 */
#include "UnitCounter.h"
#include "IniFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
const QString kBench = QStringLiteral("Bench");
const QString kNext = QStringLiteral("NextNumber");

// Close-on-exec matters because a flock lock belongs to the open file: a started program that
// inherited the descriptor would keep the lock held.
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
        // The name comes from a hash of the absolute path, so processes that give the same path
        // meet at the same lock file.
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

// Fifteen digits fit a qint64 with room to spare, so the conversion cannot overflow. *n is left
// alone on false.
bool parseNextNumber(const QString &text, qint64 *n)
{
    const QString t = text.trimmed();
    if (t.size() > 15 || !isDecimalDigits(t))
        return false;
    *n = t.toLongLong();
    return true;
}

UnitCounter::UnitCounter(const QString &iniPath) : m_path(iniPath) {}

static qint64 counterIn(const IniFile &ini)
{
    qint64 n = 1;
    return parseNextNumber(ini.readString(kBench, kNext, QStringLiteral("1")), &n) ? n : 1;
}

qint64 UnitCounter::peek() const
{
    FileLock lock(m_path);
    IniFile ini(m_path);
    ini.load();
    return counterIn(ini);
}

UnitCounter::Take UnitCounter::take(qint64 *n, QString *error, qint64 last)
{
    FileLock lock(m_path);
    if (!lock.held()) {
        if (error)
            *error = QStringLiteral("cannot lock the file");
        return Take::NotSaved;
    }
    IniFile ini(m_path);
    ini.load();
    const qint64 next = counterIn(ini);
    // With last 10, number 10 is still taken and 11 is saved; the next call gives NoneLeft.
    // Stopping at kMax keeps the saved successor within the fifteen digits that parseNextNumber
    // accepts.
    if ((last >= 0 && next > last) || next >= kMax)
        return Take::NoneLeft;
    ini.writeString(kBench, kNext, QString::number(next + 1));
    if (!ini.save(error))
        return Take::NotSaved;
    *n = next;
    return Take::Ok;
}

// Number 7 goes back only while the file says 8; once 8 is taken the file says 9 and 7 stays used.
bool UnitCounter::giveBack(qint64 n)
{
    FileLock lock(m_path);
    IniFile ini(m_path);
    ini.load();
    if (!lock.held() || counterIn(ini) != n + 1)
        return false;
    ini.writeString(kBench, kNext, QString::number(n));
    return ini.save();
}

bool UnitCounter::set(qint64 next, QString *error)
{
    return update([next](IniFile &ini) { ini.writeString(kBench, kNext, QString::number(next)); }, error);
}

bool UnitCounter::check(QString *error)
{
    return update([](IniFile &ini) {
        qint64 n = 0;
        if (!parseNextNumber(ini.readString(kBench, kNext, QString()), &n))
            ini.writeString(kBench, kNext, QStringLiteral("1"));
    }, error);
}

// The change must not call back into a method that locks the same file: flock treats a second open
// as a rival even within one process, and the call would wait forever.
bool UnitCounter::update(const std::function<void(IniFile &)> &change, QString *error)
{
    FileLock lock(m_path);
    IniFile ini(m_path);
    ini.load();
    change(ini);
    return ini.save(error);
}

bool UnitCounter::saveKeepingCounter(IniFile &ini, QString *error)
{
    FileLock lock(ini.path());
    IniFile onDisk(ini.path());
    onDisk.load();
    if (onDisk.hasSection(kBench)) {
        const QString now = onDisk.readString(kBench, kNext, QString());
        // Just the counter is carried over from the disk; for all other keys the caller's values
        // win.
        if (!now.isEmpty() && now != ini.readString(kBench, kNext, QString()))
            ini.writeString(kBench, kNext, now);
    }
    return ini.save(error);
}
