#include "Catalogue.h"
#include "LabelQueue.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The label queue on its own, with a real print command: a shell script
// that prints (appends the label to a file) only while the file "on" is
// there, else fails with status 5.
class TstLabelQueue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LanguageSetting = false; }
    void init();
    void failedPrintIsOwed();
    void reprintPrintsTheUnitsOwnLabel();
    void twoFailuresOweTwo();
    void changedCommandTakesTheNextLabel();

private:
    BenchRecord unit(const QString &packet) const;
    QByteArray printed() const;
    void printerOn() const { QVERIFY(QFile(m_dir->filePath("on")).open(QIODevice::WriteOnly)); }
    // Waits for the printer to be done with every label waiting.
    bool drained(LabelQueue &q) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_command;
};

void TstLabelQueue::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString script = m_dir->filePath("print.sh");
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n"
            "test -e \"$(dirname \"$0\")/on\" || { echo 'printer off' >&2; exit 5; }\n"
            "cat >> \"$(dirname \"$0\")/printed\"\n");
    f.close();
    QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    m_command = QLatin1Char('\'') + script + QLatin1Char('\'');
}

BenchRecord TstLabelQueue::unit(const QString &packet) const
{
    BenchRecord r;
    r.unitId = packet;
    r.result = QStringLiteral("verified");
    return r;
}

QByteArray TstLabelQueue::printed() const
{
    QFile f(m_dir->filePath("printed"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TstLabelQueue::drained(LabelQueue &q) const
{
    if (!q.isBusy())
        return true;
    QSignalSpy spy(&q, &LabelQueue::drained);
    return spy.wait(60000);
}

void TstLabelQueue::failedPrintIsOwed()
{
    LabelQueue q;
    q.setCommand(m_command, 30);
    QSignalSpy failed(&q, &LabelQueue::failed);
    QSignalSpy owed(&q, &LabelQueue::owedChanged);
    q.add(unit("LOGIN:0001"), "LOGIN:0001\n");
    q.printNext();
    QVERIFY(q.isBusy());
    QVERIFY(drained(q));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).value<BenchRecord>().unitId, QStringLiteral("LOGIN:0001"));
    QVERIFY2(failed.at(0).at(1).toString().contains("exit status 5: printer off"),
             qPrintable(failed.at(0).at(1).toString()));
    QCOMPARE(q.owed(), 1);
    QCOMPARE(owed.size(), 1);
    QCOMPARE(owed.at(0).at(0).toInt(), 1);
    QVERIFY(printed().isEmpty());
}

void TstLabelQueue::reprintPrintsTheUnitsOwnLabel()
{
    LabelQueue q;
    q.setCommand(m_command, 30);
    q.add(unit("LOGIN:0001"), "LOGIN:0001\n");
    q.printNext();
    QVERIFY(drained(q));
    QCOMPARE(q.owed(), 1);
    // The printer mended: the next unit's label prints, the owed one stays owed.
    printerOn();
    q.add(unit("LOGIN:0002"), "LOGIN:0002\n");
    q.printNext();
    QVERIFY(drained(q));
    QCOMPARE(printed(), QByteArray("LOGIN:0002\n"));
    QCOMPARE(q.owed(), 1);
    // Reprinted: that unit's own label, and nothing owed.
    QSignalSpy failed(&q, &LabelQueue::failed);
    QSignalSpy owed(&q, &LabelQueue::owedChanged);
    QVERIFY(q.reprintOwed());
    QCOMPARE(owed.size(), 1);
    QCOMPARE(owed.at(0).at(0).toInt(), 0);
    QVERIFY(drained(q));
    QCOMPARE(printed(), QByteArray("LOGIN:0002\nLOGIN:0001\n"));
    QCOMPARE(q.owed(), 0);
    QCOMPARE(failed.size(), 0);
    // Nothing owed: nothing to reprint.
    QVERIFY(!q.reprintOwed());
    QCOMPARE(printed(), QByteArray("LOGIN:0002\nLOGIN:0001\n"));
}

void TstLabelQueue::twoFailuresOweTwo()
{
    LabelQueue q;
    q.setCommand(m_command, 30);
    QSignalSpy failed(&q, &LabelQueue::failed);
    q.add(unit("LOGIN:0001"), "LOGIN:0001\n");
    q.add(unit("LOGIN:0002"), "LOGIN:0002\n");
    q.printNext();
    QVERIFY(drained(q));
    QCOMPARE(failed.size(), 2);
    QCOMPARE(failed.at(1).at(0).value<BenchRecord>().unitId, QStringLiteral("LOGIN:0002"));
    QCOMPARE(q.owed(), 2);
    // A reprint that fails again leaves both owed, each failure said again.
    QVERIFY(q.reprintOwed());
    QVERIFY(drained(q));
    QCOMPARE(failed.size(), 4);
    QCOMPARE(q.owed(), 2);
    printerOn();
    QVERIFY(q.reprintOwed());
    QVERIFY(drained(q));
    QCOMPARE(printed(), QByteArray("LOGIN:0001\nLOGIN:0002\n"));
    QCOMPARE(q.owed(), 0);
}

// The command is read as each label goes out: one changed while labels
// wait (cleared in the window, say) is what the next label meets.
void TstLabelQueue::changedCommandTakesTheNextLabel()
{
    printerOn();
    QString command = m_command;
    LabelQueue q;
    q.setCommandSource([&command] { return LabelQueue::Command{command, 30}; });
    QSignalSpy failed(&q, &LabelQueue::failed);
    q.add(unit("LOGIN:0001"), "LOGIN:0001\n");
    q.add(unit("LOGIN:0002"), "LOGIN:0002\n");
    q.printNext();   // the first is with the printer now
    command.clear();
    QVERIFY(drained(q));
    QCOMPARE(printed(), QByteArray("LOGIN:0001\n"));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).value<BenchRecord>().unitId, QStringLiteral("LOGIN:0002"));
    QCOMPARE(failed.at(0).at(1).toString(), GetText("lang_Why_NoLabelCommand"));
}

QTEST_GUILESS_MAIN(TstLabelQueue)
#include "tst_labelqueue.moc"
