/*
 * Checks how Chinese and English texts are read from a language file, kept in a list and looked
 * up. File bytes go through the parser and must come out as entries of key, Chinese and English; a
 * list holding such entries answers by key or by text; and the global lookup is held against the
 * built-in catalogue. The global lookup goes through one shared pointer, LangList, so a test that
 * points it at a local list sets it back to null at its end. The last test swaps that table while
 * another thread reads.
 */
#include "Catalogue.h"
#include "LangList.h"

#include <QAtomicInt>
#include <QFile>
#include <QHash>
#include <QTest>
#include <QThread>

class TstLang : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void firstEntryWinsWithoutCase();
    void storedTextIsReturnedEvenWhenEmpty();
    void translateText();
    void getTextUsesCatalogue();
    void catalogueIsTheTable();
    void textsFromAnotherThread();
};

using Entries = QList<QStringList>;
// Qt Test carries column values as QVariant, which needs the type declared.
Q_DECLARE_METATYPE(Entries)

static Entries entries(const QVector<LangEntry> &v)
{
    // As plain string lists the entries can be compared whole; the order key, Chinese, English is
    // the one the expected rows use.
    Entries out;
    for (const LangEntry &e : v)
        out << QStringList{e.key, e.chinese, e.english};
    return out;
}

void TstLang::parse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Entries>("expected");
    const QString wen = QStringLiteral("文件");
    QTest::newRow("normal, LF") << QByteArray("k1|a|b\nk2|c|d") << Entries{{"k1", "a", "b"}, {"k2", "c", "d"}};
    QTest::newRow("CR LF same as LF") << QByteArray("k1|a|b\r\nk2|c|d\r\n") << Entries{{"k1", "a", "b"}, {"k2", "c", "d"}};
    // The CR does not end the line, so the two halves of the field join up as "ab".
    QTest::newRow("lone CR dropped") << QByteArray("k|a\rb|c") << Entries{{"k", "ab", "c"}};
    QTest::newRow("empty lines and comments skipped")
        << QByteArray("\n;k|x|y\n\r\nk|a|b\n") << Entries{{"k", "a", "b"}};
    QTest::newRow("blank before comment mark is an entry") << QByteArray(" ;k|x|y") << Entries{{" ;k", "x", "y"}};
    // A line without a bar still makes an entry, but all three fields are empty: its own text is
    // not taken as the key.
    QTest::newRow("line of blanks is an entry") << QByteArray("   ") << Entries{{"", "", ""}};
    // The English text is what follows the last bar and the Chinese is what stands between the
    // first two. With one bar there is nothing between, so the Chinese stays empty.
    QTest::newRow("one bar: English only") << QByteArray("k|only") << Entries{{"k", "", "only"}};
    QTest::newRow("empty English field") << QByteArray("k|a|") << Entries{{"k", "a", ""}};
    QTest::newRow("three bars: middle ignored") << QByteArray("k|a|mid|c") << Entries{{"k", "a", "c"}};
    QTest::newRow("no bar") << QByteArray("nobar") << Entries{{"", "", ""}};
    QTest::newRow("blanks around bars kept") << QByteArray("k | a | b ") << Entries{{"k ", " a ", " b "}};
    QTest::newRow("/// is a line break in texts only")
        << QByteArray("k///x|a///b|c///") << Entries{{"k///x", "a\nb", "c\n"}};
    // What follows the mark is not read at all, so k3 on the next line is missing as well.
    QTest::newRow("Ctrl-Z at line start ends the file") << QByteArray("k|a|b\n\x1Ak2|c|d\nk3|e|f") << Entries{{"k", "a", "b"}};
    QTest::newRow("Ctrl-Z inside a line ends that line")
        << QByteArray("k|a|b\x1Ajunk\nk2|c|d") << Entries{{"k", "a", "b"}, {"k2", "c", "d"}};
    // With the mark in front, the line no longer begins with a semicolon, so it is an entry and
    // not a comment.
    QTest::newRow("byte-order mark belongs to the first key")
        << QByteArray("\xEF\xBB\xBF;c|x|y") << Entries{{QString(QChar(0xFEFF)) + ";c", "x", "y"}};
    QTest::newRow("UTF-8 text") << QByteArray("k|\xE6\x96\x87\xE4\xBB\xB6|File") << Entries{{"k", wen, "File"}};
    QTest::newRow("GBK text") << QByteArray("k|\xCE\xC4\xBC\xFE|File") << Entries{{"k", wen, "File"}};
    // Bytes beyond the end mark must not make the file count as something other than UTF-8.
    QTest::newRow("stray byte after the end does not decide")
        << QByteArray("k|\xE6\x96\x87\xE4\xBB\xB6|File\n\x1A\xFF\xFE") << Entries{{"k", wen, "File"}};
    QTest::newRow("stray byte in a comment does not decide")
        << QByteArray(";\xFF\nk|\xE6\x96\x87\xE4\xBB\xB6|File") << Entries{{"k", wen, "File"}};
    // The bad byte sits in a field that is thrown away, so even the Chinese text of its own line
    // is still read as UTF-8.
    QTest::newRow("stray byte in an ignored field keeps the other lines")
        << QByteArray("k|\xE6\x96\x87\xE4\xBB\xB6|x|File\nk2|\xE6\x96\x87|\xFF|y") << Entries{{"k", wen, "File"}, {"k2", "文", "y"}};
    // The encoding is settled line by line: both lines give the same Chinese text from different
    // bytes.
    QTest::newRow("UTF-8 and GBK lines mixed")
        << QByteArray("k1|\xE6\x96\x87\xE4\xBB\xB6|a\r\nk2|\xCE\xC4\xBC\xFE|b\r\n") << Entries{{"k1", wen, "a"}, {"k2", wen, "b"}};
}

void TstLang::parse()
{
    QFETCH(QByteArray, file);
    QFETCH(Entries, expected);
    QCOMPARE(entries(TLangList::parse(file)), expected);
}

void TstLang::firstEntryWinsWithoutCase()
{
    TLangList list(QString(), true);
    for (const LangEntry &e : TLangList::parse("LANG_MENU_FILE|X1|Y1\nlang_Menu_File|X2|Y2\n")) {
        // The three lists run in parallel: a key's texts stand at the key's own index, so an entry
        // has to be added to all of them.
        list.Keys << e.key;
        list.ChineseTexts << e.chinese;
        list.EnglishTexts << e.english;
    }
    // The key is stored in other letter case and twice. The first entry answers, and the built-in
    // texts passed along are not used.
    QCOMPARE(list.GetText("lang_Menu_File", "文件(&F)", "File(&F)"), QStringLiteral("X1"));
    list.IsChinese = false;
    QCOMPARE(list.GetText("lang_Menu_File", "other", "other"), QStringLiteral("Y1"));
    QCOMPARE(list.Keys.size(), 2);   // nothing registered again
}

void TstLang::storedTextIsReturnedEvenWhenEmpty()
{
    TLangList list(QString(), false);
    list.Keys << "k";
    list.ChineseTexts << "zh";
    list.EnglishTexts << "";
    QCOMPARE(list.GetText("k", "built-in zh", "built-in en"), QString());
    // An unknown key is registered with both texts passed in, which is why N-zh is found after the
    // language changes and "ignored" is not.
    QCOMPARE(list.GetText("new", "N-zh", "N-en"), QStringLiteral("N-en"));
    list.IsChinese = true;
    QCOMPARE(list.GetText("new", "ignored", "ignored"), QStringLiteral("N-zh"));
}

void TstLang::translateText()
{
    TLangList list(QString(), true);
    QCOMPARE(list.TranslateText("Open"), QStringLiteral("Open"));   // not registered yet
    list.GetText("lang_Command_Open", "打 开", "Open");
    // The text itself is looked up, in either language and without regard to case, and the answer
    // is the same entry's text in the current language.
    QCOMPARE(list.TranslateText("open"), QStringLiteral("打 开"));
    QCOMPARE(list.TranslateText("打 开"), QStringLiteral("打 开"));
    list.IsChinese = false;
    QCOMPARE(list.TranslateText("打 开"), QStringLiteral("Open"));
    QCOMPARE(list.TranslateText("unknown"), QStringLiteral("unknown"));
}

void TstLang::getTextUsesCatalogue()
{
    TLangList list(QString(), true);
    LangList = &list;
    QCOMPARE(GetText("lang_Menu_File"), QStringLiteral("文件(&F)"));
    list.IsChinese = false;
    QCOMPARE(GetText("lang_Menu_File"), QStringLiteral("File(&F)"));
    QCOMPARE(GetText("lang_AT_Title"), QString());
    QCOMPARE(GetText("lang_About_Description"), QStringLiteral("\r\nIt is used for TAV-GPRS232-DTU config."));
    // Eighteen pieces mean seventeen line breaks in the text.
    QCOMPARE(GetText("lang_Hint_Message").split(QStringLiteral("\r\n")).size(), 18);
    // The list is local, so the shared pointer must not outlive it.
    LangList = nullptr;
}

// Every built-in text, pinned to the table in tests/data.
void TstLang::catalogueIsTheTable()
{
    QFile f(QStringLiteral(DTU_TEST_DATA "/catalogue.tsv"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Cells beginning with @ stand for values set at build time, so the table need not repeat
    // them.
    const QHash<QString, QString> settings{
        {"@DTU_WEB_CN", DTU_WEB_CN},           {"@DTU_WEB_EN", DTU_WEB_EN},
        {"@DTU_DOWNLOAD_CN", DTU_DOWNLOAD_CN}, {"@DTU_DOWNLOAD_EN", DTU_DOWNLOAD_EN},
        {"@DTU_SUPPORT_TEL", DTU_SUPPORT_TEL}, {"@DTU_SUPPORT_EMAIL", DTU_SUPPORT_EMAIL}};
    auto text = [&settings](QString t) {
        // An unknown name becomes a visible text, so the comparison fails and shows which name it
        // was.
        if (t.startsWith('@'))
            return settings.value(t, "(unknown setting " + t + ")");
        // The table writes line breaks as a backslash and a letter, as a real one would split the
        // row.
        return t.replace("\\r", "\r").replace("\\n", "\n");
    };
    QList<QStringList> table;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            table << QString::fromUtf8(line).split('\t');
    // Equal sizes are checked first, as the loop below uses one index for both tables.
    QCOMPARE(table.size(), int(catalogueEnd() - catalogueBegin()));
    TLangList list(QString(), true);
    LangList = &list;
    for (int i = 0; i < table.size(); ++i) {
        const QStringList &row = table.at(i);
        // A row with a missing field stops the test here, before at(1) and at(2) are reached.
        QCOMPARE(row.size(), 3);
        const CatalogueEntry &e = catalogueBegin()[i];
        QCOMPARE(QString::fromLatin1(e.key), row.at(0));
        list.IsChinese = true;
        QCOMPARE(GetText(e.key), text(row.at(1)));
        list.IsChinese = false;
        QCOMPARE(GetText(e.key), text(row.at(2)));
    }
    LangList = nullptr;
}


// The records' threads word their messages while the window replaces the
// table (at start and at close) and switches its language: every text read
// is one of the key's two, never a torn or freed one.
void TstLang::textsFromAnotherThread()
{
    const CatalogueEntry *e = catalogueFind("lang_Menu_File");
    QVERIFY(e);
    const QString zh = QString::fromUtf8(e->chinese), en = QString::fromUtf8(e->english);
    QAtomicInt stop(0), reads(0), wrong(0);
    QThread *reader = QThread::create([&] {
        while (!stop.loadAcquire()) {
            const QString t = GetText("lang_Menu_File");
            GetText("lang_Why_NoSpace");   // keys a fresh table has not met yet are added
            if (t != zh && t != en)
                wrong.ref();
            reads.ref();
        }
    });
    reader->start();
    // Enough swaps to meet the reader many times over, whatever the machine.
    for (int i = 0; i < 20000 || reads.loadAcquire() < 20000; ++i) {
        // Every third round leaves no table, and the lookup must still give one of the two texts.
        // A new table starts in the language opposite to the one set next: round 0 starts Chinese
        // and is switched to English.
        replaceLangList(i % 3 == 2 ? nullptr : new TLangList(QString(), i % 2 == 0));
        setLangChinese(i % 2 == 1);
    }
    stop.storeRelease(1);
    // The thread must have ended before it is deleted. The checks come after that too, since a
    // failing one returns at once and would leave the reader running.
    reader->wait();
    delete reader;
    replaceLangList(nullptr);
    QCOMPARE(wrong.loadAcquire(), 0);
    QVERIFY(reads.loadAcquire() >= 20000);
}

QTEST_GUILESS_MAIN(TstLang)
#include "tst_lang.moc"
