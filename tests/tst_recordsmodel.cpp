// The page of Records...: what each column says of an attempt, which rows
// stand out, and the look-ups for the page and the pages beside it.
#include "Catalogue.h"
#include "RecordsModel.h"
#include "ResultText.h"

#include <QBrush>
#include <QTest>

namespace {
const QColor kRed(0xf8, 0xd0, 0xd0), kAmber(0xfd, 0xe7, 0xb0);

BenchRecord attempt(const QString &action, const QString &result, qint64 number)
{
    BenchRecord r;
    r.when = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    r.station = QStringLiteral("line-1");
    r.port = QStringLiteral("ttyUSB0");
    r.action = action;
    r.result = result;
    r.number = number;
    r.unitId = number >= 0 ? QStringLiteral("LOGIN:%1").arg(number, 4, 10, QLatin1Char('0')) : QString();
    r.identity = QStringLiteral("867000000000001");
    return r;
}

QList<BenchRecord> newest(int count)
{
    QList<BenchRecord> rows;
    for (int i = 0; i < count; ++i)
        rows << attempt(QStringLiteral("write"), QStringLiteral("verified"), 1000 - i);
    return rows;
}
} // namespace

class TstRecordsModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cells_data();
    void cells();
    void pages_data();
    void pages();
    void filterKeptForEveryPage();
};

void TstRecordsModel::initTestCase()
{
    LanguageSetting = false;
}

void TstRecordsModel::cells_data()
{
    QTest::addColumn<BenchRecord>("record");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("listRow");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QColor>("tint");   // invalid: none

    BenchRecord listed = attempt("write", "verified", 42);
    listed.listName = "units.csv";
    listed.listRow = 7;
    QTest::newRow("passed, from a list") << listed << "PASS" << "42" << "units.csv:7" << "" << QColor();
    BenchRecord read = attempt("read", "ok", -1);
    read.listName = "units.csv";   // a list named without a row: no row
    QTest::newRow("read, no number") << read << "PASS" << "" << "" << "" << QColor();
    BenchRecord rework = attempt("write", "timeout", 43);
    rework.rework = true;
    QTest::newRow("failed, re-worked") << rework << "FAIL" << "43 *" << "" << "no reply" << kRed;
    QTest::newRow("not written") << attempt("write", "database unreachable", -1) << "NOT WRITTEN" << "" << ""
                                 << GetText("lang_Reason_NoDatabase") << kAmber;
    BenchRecord label = attempt("label", "label failed", 44);
    label.differences = "printer offline";
    QTest::newRow("label not printed") << label << "NO LABEL" << "44" << "" << GetText("lang_Reason_LabelFailed") + "printer offline"
                                       << kAmber;
}

// Every column of a row, and its tint: failures red, units not written and
// labels not printed amber, passes plain; the verdict in its colour.
void TstRecordsModel::cells()
{
    QFETCH(BenchRecord, record);
    QFETCH(QString, result);
    QFETCH(QString, number);
    QFETCH(QString, listRow);
    QFETCH(QString, why);
    QFETCH(QColor, tint);
    RecordsModel m;
    m.answer(true, {newest(1).first(), record});
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.columnCount(), 9);
    const QStringList headers{"Time", "Station", "Port", "Result", "Number", "Packet", "Identity", "List row", "Why"};
    QStringList said, cells;
    for (int c = 0; c < m.columnCount(); ++c) {
        said << m.headerData(c, Qt::Horizontal).toString();
        cells << m.index(1, c).data().toString();
    }
    QCOMPARE(said, headers);
    const QStringList expected{record.when.toLocalTime().toString(Qt::ISODate), "line-1", "ttyUSB0", result, number,
                               record.unitId, "867000000000001", listRow, why};
    QCOMPARE(cells, expected);
    for (int c = 0; c < m.columnCount(); ++c) {
        const QVariant background = m.index(1, c).data(Qt::BackgroundRole);
        QCOMPARE(background.isValid(), tint.isValid());
        if (tint.isValid())
            QCOMPARE(background.value<QBrush>().color(), tint);
        // The row above, a pass, is never tinted.
        QVERIFY(!m.index(0, c).data(Qt::BackgroundRole).isValid());
    }
    // The verdict in a darker shade of its colour, readable on the tint; the other columns plain.
    const QColor verdict = m.index(1, RecordsModel::Result).data(Qt::ForegroundRole).value<QBrush>().color();
    const QColor colour = result == "PASS" ? kPassColour : result == "FAIL" ? kFailColour : kBlockedColour;
    QCOMPARE(verdict.hue(), colour.hue());
    QVERIFY2(verdict.value() < colour.value(), qPrintable(verdict.name()));
    for (int c = 0; c < m.columnCount(); ++c)
        QVERIFY(c == RecordsModel::Result || !m.index(1, c).data(Qt::ForegroundRole).isValid());
}

void TstRecordsModel::pages_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("answered");   // rows the records gave (a page and one more at most)
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("newer");
    QTest::addColumn<bool>("older");
    QTest::addColumn<QString>("summary");
    QTest::newRow("none") << 0 << true << 0 << 0 << false << false << "No record matches.";
    QTest::newRow("one") << 0 << true << 1 << 1 << false << false << "1 record.";
    QTest::newRow("a page exactly") << 0 << true << 200 << 200 << false << false << "Records 1–200, newest first.";
    QTest::newRow("more than a page") << 0 << true << 201 << 200 << false << true << "Records 1–200, newest first.";
    QTest::newRow("the second page") << 200 << true << 5 << 5 << true << false << "Records 201–205, newest first.";
    QTest::newRow("one on the second page") << 200 << true << 1 << 1 << true << false << "Records 201–201, newest first.";
    QTest::newRow("a middle page") << 200 << true << 201 << 200 << true << true << "Records 201–400, newest first.";
    QTest::newRow("cannot be read") << 200 << false << 0 << 0 << false << false << "The records cannot be read: gone";
}

// A page of at most 200 rows from an answer of one more; the pages beside
// it only when there are some; the line above the table.
void TstRecordsModel::pages()
{
    QFETCH(int, offset);
    QFETCH(bool, ok);
    QFETCH(int, answered);
    QFETCH(int, shown);
    QFETCH(bool, newer);
    QFETCH(bool, older);
    QFETCH(QString, summary);
    RecordsModel m;
    m.answer(true, newest(3));   // what was in sight before
    const HistoryFilter page = m.ask(HistoryFilter(), offset);
    QCOMPARE(page.offset, offset);
    QCOMPARE(page.limit, RecordsModel::kPage + 1);
    QCOMPARE(m.rowCount(), 3);   // until the answer
    m.answer(ok, newest(answered), "gone");
    QCOMPARE(m.rowCount(), shown);
    QCOMPARE(m.records().size(), shown);
    QCOMPARE(m.hasNewer(), newer);
    QCOMPARE(m.hasOlder(), older);
    QCOMPARE(m.summary(), summary);
    if (shown > 0)
        QCOMPARE(m.index(shown - 1, RecordsModel::Number).data().toString(), QString::number(1000 - shown + 1));
}

// The filter of the fields, failures only among it, holds for every page
// and for the export, which asks for every record it finds.
void TstRecordsModel::filterKeptForEveryPage()
{
    HistoryFilter f;
    f.failuresOnly = true;
    f.station = "line-1";
    RecordsModel m;
    HistoryFilter page = m.ask(f, 0);
    QVERIFY(page.failuresOnly);
    QCOMPARE(page.station, QStringLiteral("line-1"));
    page = m.askOlder();
    QCOMPARE(page.offset, 200);
    QVERIFY(page.failuresOnly);
    page = m.askOlder();
    QCOMPARE(page.offset, 400);
    page = m.askNewer();
    QCOMPARE(page.offset, 200);
    QVERIFY(page.failuresOnly);
    page = m.askNewer();
    QCOMPARE(page.offset, 0);
    page = m.askNewer();
    QCOMPARE(page.offset, 0);
    QCOMPARE(m.filter().limit, 0);
    QCOMPARE(m.filter().offset, 0);
    QVERIFY(m.filter().failuresOnly);
    QCOMPARE(m.filter().station, QStringLiteral("line-1"));
}

QTEST_GUILESS_MAIN(TstRecordsModel)
#include "tst_recordsmodel.moc"
