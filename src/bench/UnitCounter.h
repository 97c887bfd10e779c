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

// The unit numbers of one settings folder: [Bench] NextNumber of its
// program.ini. Every window and every dtu-cli on that folder reads, advances
// and saves it as one step under the file's lock, so no number is handed out
// twice, whoever takes it.
class UnitCounter
{
public:
    explicit UnitCounter(const QString &iniPath);
    QString path() const { return m_path; }

    // The number the next take() gives (1 when the file holds none).
    qint64 peek() const;

    enum class Take { Ok, NotSaved, NoneLeft };
    // Takes the next number and saves its successor before returning it. With
    // last >= 0, a number above last is not taken (NoneLeft). NotSaved: the
    // file could not be written (the reason in *error) and no number was taken.
    Take take(qint64 *n, QString *error, qint64 last = -1);
    // Gives n back when it is still the last number taken (no later number was
    // taken since); true when it was given back.
    bool giveBack(qint64 n);
    // Sets the next number.
    bool set(qint64 next, QString *error);
    // Saves the counter as it stands (1 when the file holds none): whether it can be kept.
    bool check(QString *error);

    // Saves the file under the lock, keeping the counter as the file on disk
    // holds it now (another process may have moved it since ini was read).
    static bool saveKeepingCounter(IniFile &ini, QString *error = nullptr);
    // Reads the file, changes it and saves it, all under the lock.
    bool update(const std::function<void(IniFile &)> &change, QString *error);

    // The largest number kept (fifteen digits).
    static constexpr qint64 kMax = 999999999999999;

private:
    QString m_path;
};

// NextNumber as written in a file: decimal digits only; false for anything else.
bool parseNextNumber(const QString &text, qint64 *n);
