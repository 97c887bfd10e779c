#pragma once
#include "FileLock.h"

#include <QString>
#include <functional>

class IniFile;

// The unit numbers of one settings folder: [Bench] NextNumber of its
// program.ini. Every window and every dtu-cli on that folder reads, advances
// and saves it as one step under the file's lock, so no number is handed out
// twice, whoever takes it. It fails closed: a counter that cannot be saved,
// or that the file holds as something else than a number, gives no number.
class UnitCounter
{
public:
    explicit UnitCounter(const QString &iniPath);
    QString path() const { return m_path; }

    // The number the next take() gives (1 when the file holds none); -1 when
    // the file's NextNumber is no number.
    qint64 peek() const;

    enum class Take { Ok, NotSaved, NoneLeft };
    // Takes the next number and saves its successor before returning it. With
    // last >= 0, a number above last is not taken (NoneLeft). NotSaved: the
    // file could not be written or holds no number (the reason in *error),
    // and no number was taken.
    Take take(qint64 *n, QString *error, qint64 last = -1);
    // Gives n back when it is still the last number taken (no later number was
    // taken since); true when it was given back.
    bool giveBack(qint64 n);
    enum class Set { Ok, Backwards, NotSaved };
    // Sets the next number. A number below the counter would hand out numbers
    // again: refused (Backwards, *current tells where the counter is) unless
    // rewind says the user means it.
    Set set(qint64 next, bool rewind, QString *error, qint64 *current = nullptr);
    // Whether the counter can be kept: it is a number (or none yet), and the
    // file can be saved under its lock now.
    bool check(QString *error);

    // The largest number kept (fifteen digits).
    static constexpr qint64 kMax = 999999999999999;

private:
    QString m_path;
};

// NextNumber as written in a file: decimal digits only; false for anything else.
bool parseNextNumber(const QString &text, qint64 *n);
