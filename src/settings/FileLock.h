#pragma once
#include <QString>
#include <functional>

class IniFile;

// An exclusive lock on a settings file, shared by every process on the machine
// (flock on "<file>.lock", or on a lock file in the temporary folder named after
// the file when its own folder takes no new file). Held until destroyed.
class FileLock
{
public:
    explicit FileLock(const QString &file);
    // Waits at most deadlineMs for another holder to let go.
    FileLock(const QString &file, int deadlineMs);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool held() const { return m_fd >= 0; }
    // Why it is not held, in words: which lock another program holds, or
    // that it cannot be locked at all.
    QString why() const;

private:
    void take(const QString &file, int deadlineMs);

    int m_fd = -1;
    QString m_lockPath;
    bool m_busy = false;   // another holder kept it past the deadline
};

// Reads the file as it is now, changes it and saves it, all under its lock,
// so that nothing another window or process wrote meanwhile is lost.
bool editIniFile(const QString &path, const std::function<void(IniFile &)> &change, QString *error);
