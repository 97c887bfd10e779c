#pragma once
#include <QString>
#include <functional>

class IniFile;

// An exclusive lock on a settings file, shared by every process on the machine
// (flock on "<file>.lock", or on a lock file in the temporary folder named after
// the file when its own folder takes no new file). Held until destroyed.
//
// It is waited for at most deadlineMs: a program stopped while it holds the
// lock (a dtu-cli suspended with Ctrl-Z) must not hold up this one for ever.
// A file whose lock was not had in time a moment ago is tried only briefly
// until it is had again, so a line of callers does not wait in turn.
class FileLock
{
public:
    static constexpr int kDeadlineMs = 5000;
    explicit FileLock(const QString &file, int deadlineMs = kDeadlineMs);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool held() const { return m_fd >= 0; }
    // Why the lock is not held, in words naming the file.
    QString why() const { return m_why; }

private:
    int m_fd = -1;
    QString m_why;
};

// Takes an exclusive flock on an open file, waiting at most deadlineMs;
// false (errno set) when it was not had: EWOULDBLOCK when another holds it.
// After false the caller closes fd: a wait given up on may still take the
// lock on it, which closing lets go of.
bool lockWithDeadline(int fd, int deadlineMs);

// Reads the file as it is now, changes it and saves it, all under its lock,
// so that nothing another window or process wrote meanwhile is lost.
bool editIniFile(const QString &path, const std::function<void(IniFile &)> &change, QString *error);
