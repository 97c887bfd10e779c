#include "Catalogue.h"
#include "IniFile.h"
#include "UnitCounter.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

// The unit counter of a settings folder.
class TstCounter : public QObject
{
    Q_OBJECT
private slots:
    void concurrentTakersGetDistinctNumbers();
    void givenBackOnlyWhenLast();
    void unwritableTakesNothing();
    void unreadableTakesNothing();
    void laterSaveKeepsTheCounter();
    void lastAndLimits();
};

static void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Four processes take numbers at once from one file: no number twice, none skipped.
void TstCounter::concurrentTakersGetDistinctNumbers()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("program.ini");
    writeFile(ini, "[Sys]\r\nLang=0\r\n[Bench]\r\nNextNumber=100\r\n");
    const int each = 150;
    std::vector<std::unique_ptr<QProcess>> probes;
    for (int i = 0; i < 4; ++i) {
        probes.push_back(std::make_unique<QProcess>());
        probes.back()->start(QStringLiteral(DTU_COUNTER_PROBE), {ini, QString::number(each)});
    }
    QList<qint64> all;
    for (auto &p : probes) {
        QVERIFY(p->waitForFinished(120000));
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                 p->readAllStandardError().constData());
        for (const QByteArray &line : p->readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                all << line.toLongLong();
    }
    QCOMPARE(all.size(), 4 * each);
    std::sort(all.begin(), all.end());
    for (int i = 0; i < all.size(); ++i)
        QCOMPARE(all.at(i), qint64(100 + i));
    QCOMPARE(UnitCounter(ini).peek(), qint64(100 + 4 * each));
    // The rest of the file is as it was.
    IniFile f(ini);
    f.load();
    QCOMPARE(f.readString("Sys", "Lang", ""), QStringLiteral("0"));
}

void TstCounter::givenBackOnlyWhenLast()
{
    QTemporaryDir dir;
    UnitCounter c(dir.filePath("program.ini"));   // no file yet: the series starts at 1
    qint64 a = -1, b = -1;
    QString why;
    QCOMPARE(c.take(&a, &why), UnitCounter::Take::Ok);
    QCOMPARE(c.take(&b, &why), UnitCounter::Take::Ok);
    QCOMPARE(a, 1);
    QCOMPARE(b, 2);
    QVERIFY(!c.giveBack(a));   // a later number was taken
    QCOMPARE(c.peek(), 3);
    QVERIFY(c.giveBack(b));
    QCOMPARE(c.peek(), 2);
}

void TstCounter::unwritableTakesNothing()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("program.ini");
    QVERIFY(QDir().mkpath(ini));   // a folder where the file should be
    UnitCounter c(ini);
    qint64 n = -1;
    QString why;
    QCOMPARE(c.take(&n, &why), UnitCounter::Take::NotSaved);
    QCOMPARE(n, -1);
    QVERIFY(!why.isEmpty());
}

// A counter file that is there but cannot be read is not taken for an empty
// one: no number is taken and the file, settings and all, stays as it was.
void TstCounter::unreadableTakesNothing()
{
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QString ini = dir.filePath("program.ini");
    const QByteArray kept = "[Bench]\r\nNextNumber=500\r\n[DTU]\r\nAPN Pass=secret\r\n";
    writeFile(ini, kept);
    QVERIFY(QFile::setPermissions(ini, QFileDevice::WriteOwner));
    QProcess p;
    if (geteuid() == 0) {
        QVERIFY(::chown(ini.toLocal8Bit().constData(), 65534, 65534) == 0);
        p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", DTU_COUNTER_PROBE, ini, "1"});
    } else {
        p.start(DTU_COUNTER_PROBE, {ini, "1"});
    }
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), kept);
}

// A window saves its settings from a file it read long ago: the counter
// that others moved meanwhile stays where they left it, and so does every
// key the window did not change.
void TstCounter::laterSaveKeepsTheCounter()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("program.ini");
    writeFile(path, "[Bench]\r\nNextNumber=5\r\n[DTU]\r\nDevID=A\r\nIP1=h\r\n");
    IniFile before(path);
    before.load();
    UnitCounter c(path);
    qint64 n = -1;
    QString why;
    for (int i = 0; i < 4; ++i)
        QCOMPARE(c.take(&n, &why), UnitCounter::Take::Ok);
    QVERIFY(editIniFile(path, [](IniFile &ini) { ini.writeString("Station", "Ports", "COM2"); }, &why));
    IniFile window = before;
    window.writeString("DTU", "DevID", "X");
    QVERIFY(editIniFile(path, [&](IniFile &now) { now.applyChanges(before, window); }, &why));
    QCOMPARE(c.peek(), 9);
    IniFile f(path);
    f.load();
    QCOMPARE(f.readString("DTU", "DevID", ""), QStringLiteral("X"));
    QCOMPARE(f.readString("Station", "Ports", ""), QStringLiteral("COM2"));
}

void TstCounter::lastAndLimits()
{
    QTemporaryDir dir;
    UnitCounter c(dir.filePath("program.ini"));
    QString why;
    QCOMPARE(c.set(999999999999, false, &why), UnitCounter::Set::Ok);   // twelve digits and more
    qint64 n = -1;
    QCOMPARE(c.take(&n, &why, 999999999999), UnitCounter::Take::Ok);
    QCOMPARE(n, 999999999999);
    QCOMPARE(c.take(&n, &why, 999999999999), UnitCounter::Take::NoneLeft);
    QCOMPARE(c.peek(), 1000000000000);
    // Backwards only when the user says so.
    qint64 now = -1;
    QCOMPARE(c.set(5, false, &why, &now), UnitCounter::Set::Backwards);
    QCOMPARE(now, 1000000000000);
    QCOMPARE(c.peek(), 1000000000000);
    QCOMPARE(c.set(5, true, &why), UnitCounter::Set::Ok);
    QCOMPARE(c.peek(), 5);
    // A hand-edited counter that is no number gives no number: starting the
    // series again would give numbers to a second unit.
    writeFile(dir.filePath("program.ini"), "[Bench]\r\nNextNumber=12abc\r\n");
    QCOMPARE(c.peek(), -1);
    QCOMPARE(c.take(&n, &why), UnitCounter::Take::NotSaved);
    QCOMPARE(why, GetText("lang_Why_NotANumber").arg("12abc"));
    QVERIFY(!c.check(&why));
    QCOMPARE(c.set(40, false, &why), UnitCounter::Set::Ok);   // mended by a number given
    QCOMPARE(c.take(&n, &why), UnitCounter::Take::Ok);
    QCOMPARE(n, 40);
}

QTEST_GUILESS_MAIN(TstCounter)
#include "tst_counter.moc"
