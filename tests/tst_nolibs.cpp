#include "AppFixture.h"
#include "FitLabel.h"
#include "SimProcess.h"

#include <QTest>

// The window on a machine without libpq and libqrencode: the files they are
// loaded from are named, before any load, as files that are not there.
class TstNoLibs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void benchStopsWithWhatIsMissing_data();
    void benchStopsWithWhatIsMissing();
};

void TstNoLibs::initTestCase()
{
    qputenv("DTU_LIBPQ", "/nonexistent/libpq.so.5");
    qputenv("DTU_LIBQRENCODE", "/nonexistent/libqrencode.so.4");
}

// A database, or a PDF label, chosen before stops the bench at the start
// with what to install, in the window's language.
void TstNoLibs::benchStopsWithWhatIsMissing_data()
{
    QTest::addColumn<QByteArray>("bench");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("said");
    const QByteArray db = "Database=postgresql://dtu@/f?host=/nonexistent\r\n";
    const QByteArray pdf = "LabelPdf=50x30mm\r\nLabelCommand=cat\r\n";
    QTest::newRow("database") << db << false
                              << "The database postgresql://dtu@/f?host=/nonexistent cannot be used: PostgreSQL's client "
                                 "library (/nonexistent/libpq.so.5) is not installed: install the package libpq5";
    QTest::newRow("database, Chinese") << db << true
                                       << "无法使用数据库 postgresql://dtu@/f?host=/nonexistent：未安装 PostgreSQL "
                                          "客户端库（/nonexistent/libpq.so.5）：请安装软件包 libpq5";
    QTest::newRow("PDF label") << pdf << false
                               << "The label 50x30mm cannot be used: the QR code library (/nonexistent/libqrencode.so.4) "
                                  "is not installed: install the package libqrencode4";
    QTest::newRow("PDF label, Chinese") << pdf << true
                                        << "标签 50x30mm 无法使用：未安装二维码库（/nonexistent/libqrencode.so.4）："
                                           "请安装软件包 libqrencode4";
}

void TstNoLibs::benchStopsWithWhatIsMissing()
{
    QFETCH(QByteArray, bench);
    QFETCH(bool, chinese);
    QFETCH(QString, said);
    SimProcess sim;
    AppFixture app({{"program.ini", iniWithPort(sim.link(), chinese, "[Bench]\r\nPowerUp=2\r\n" + bench)}});
    const auto *status = app.main()->findChild<FitLabel *>("lbl_BenchStatus");
    QVERIFY(status);
    QTRY_VERIFY2_WITH_TIMEOUT(status->fullText().contains(said), qPrintable(status->fullText()), 30000);
}

QTEST_MAIN(TstNoLibs)
#include "tst_nolibs.moc"
