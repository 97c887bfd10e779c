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
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Reads the file as it is now, changes it and saves it, all under its lock,
// so that nothing another window or process wrote meanwhile is lost.
bool editIniFile(const QString &path, const std::function<void(IniFile &)> &change, QString *error);
