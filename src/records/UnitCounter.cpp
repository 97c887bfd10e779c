/*
 * Keeps the next unit number as text in an ini file, so the file, not the object, is the state
 * that processes share. Methods read it through counterIn(), which tells an absent number
 * (counting starts at 1) from an unreadable one (an error). take() moves it on by one, giveBack()
 * undoes the latest step, and set() places it.
 */
#include "UnitCounter.h"
#include "IniFile.h"
#include "Catalogue.h"

namespace {
const QString kBench = QStringLiteral("Bench");
const QString kNext = QStringLiteral("NextNumber");

// The counter in a file: 1 when it holds none; false (with why) when it holds
// something else than a number, which must not start the series again.
bool counterIn(const IniFile &ini, qint64 *n, QString *why)
{
    const QString text = ini.readString(kBench, kNext, QString());
    if (text.isEmpty()) {
        *n = 1;
        return true;
    }
    if (parseNextNumber(text, n))
        return true;
    if (why)
        *why = GetText("lang_Why_NotANumber").arg(text);
    return false;
}

bool say(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}
} // namespace

bool parseNextNumber(const QString &text, qint64 *n)
{
    const QString t = text.trimmed();
    // Fifteen digits at most, so the value cannot overflow qint64. Leading zeros count towards
    // them; "0042" gives 42.
    if (t.size() > 15 || !isDecimalDigits(t))
        return false;
    *n = t.toLongLong();
    return true;
}

UnitCounter::UnitCounter(const QString &iniPath) : m_path(iniPath) {}

qint64 UnitCounter::peek() const
{
    FileLock lock(m_path);
    IniFile ini(m_path);
    ini.load();
    qint64 n = -1;
    return counterIn(ini, &n, nullptr) ? n : -1;
}

UnitCounter::Take UnitCounter::take(qint64 *n, QString *error, qint64 last)
{
    FileLock lock(m_path);
    if (!lock.held()) {
        say(error, lock.why());
        return Take::NotSaved;
    }
    IniFile ini(m_path);
    qint64 next = -1;
    if (!ini.load(error) || !counterIn(ini, &next, error))
        return Take::NotSaved;
    // With last 50, number 50 is still taken and 51 is not. kMax itself is not given out: its
    // successor has sixteen digits, which parseNextNumber() refuses.
    if ((last >= 0 && next > last) || next >= kMax)
        return Take::NoneLeft;
    // Saved before the number is handed out, so a crash in between skips a number instead of
    // repeating it.
    ini.writeString(kBench, kNext, QString::number(next + 1));
    if (!ini.save(error))
        return Take::NotSaved;
    *n = next;
    return Take::Ok;
}

bool UnitCounter::giveBack(qint64 n)
{
    FileLock lock(m_path);
    IniFile ini(m_path);
    qint64 next = -1;
    // After take() gave 41 the file holds 42, and 41 can go back; once 42 is taken too it holds
    // 43, and this fails.
    if (!lock.held() || !ini.load() || !counterIn(ini, &next, nullptr) || next != n + 1)
        return false;
    ini.writeString(kBench, kNext, QString::number(n));
    return ini.save();
}

UnitCounter::Set UnitCounter::set(qint64 next, bool rewind, QString *error, qint64 *current)
{
    Set result = Set::Ok;
    const bool saved = editIniFile(m_path, [&](IniFile &ini) {
        qint64 now = -1;
        // A counter that holds no number is mended by any number given.
        if (counterIn(ini, &now, nullptr) && next < now && !rewind) {
            // With the counter at 120, setting 100 ends here and *current becomes 120; setting 120
            // passes.
            result = Set::Backwards;
            if (current)
                *current = now;
            return;
        }
        ini.writeString(kBench, kNext, QString::number(next));
    }, error);
    return result == Set::Backwards ? Set::Backwards : saved ? Set::Ok : Set::NotSaved;
}

bool UnitCounter::check(QString *error)
{
    bool number = true;
    const bool saved = editIniFile(m_path, [&](IniFile &ini) {
        qint64 n = -1;
        // Changes nothing in the file's values; the edit is made to try the save.
        number = counterIn(ini, &n, error);
    }, error);
    return number && saved;
}
