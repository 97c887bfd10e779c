#include "AppFixture.h"
#include "IniFile.h"
#include "PortList.h"
#include "PtyPair.h"
#include "SystemPorts.h"

#include <QComboBox>
#include <QTest>
#include <memory>

// Adapters as the system would list them, played by pseudo-terminals: each
// has a name of its own (a link in a folder standing for /dev), and some a
// stable link in a by-id folder.
class Adapters
{
public:
    // The port source and the by-id folder are set for the whole process, and the source captures
    // this. The object therefore has to outlive every window that may ask for ports, and two of
    // them at once would replace each other's settings.
    Adapters()
    {
        QDir().mkpath(byId());
        setByIdFolder(byId());
        setSystemPortSource([this] {
            QList<SystemPort> out;
            // QMap walks its keys in string order, which gives ttyS10 before ttyS2. The natural
            // order the tests expect must therefore come from the list, not from here.
            for (auto it = m_devices.cbegin(); it != m_devices.cend(); ++it)
                out.append({dev(it.key()), QString(), QStringLiteral("USB Serial"), QStringLiteral("Acme")});
            return out;
        });
    }
    ~Adapters()
    {
        // The source is dropped first because it reads m_devices and m_dir, which are destroyed
        // right after this body.
        setSystemPortSource({});
        setByIdFolder(QStringLiteral("/dev/serial/by-id"));
    }
    // Plugs in an adapter that the system names `name` (ttyUSB0...).
    PtyPair &plug(const QString &name, const QString &serial = QString())
    {
        // Held by shared pointer so that the reference returned stays good while other adapters
        // are added to the map. It ends when this name is unplugged or plugged again.
        auto pty = std::make_shared<PtyPair>();
        QFile::link(pty->device(), dev(name));
        if (!serial.isEmpty()) {
            // unplug() leaves the by-id link behind, and QFile::link does not replace an existing
            // one. An adapter coming back under another name needs the old link gone first, so
            // that usb-Acme_FT1 can move from ttyUSB0 to ttyUSB1.
            QFile::remove(byId() + "/usb-Acme_" + serial);
            QFile::link(dev(name), byId() + "/usb-Acme_" + serial);
        }
        m_devices.insert(name, pty);
        return *pty;
    }
    void unplug(const QString &name)
    {
        QFile::remove(dev(name));
        m_devices.remove(name);
    }
    QString dev(const QString &name) const { return m_dir.filePath(name); }
    QString byId() const { return m_dir.filePath("by-id"); }

private:
    QTemporaryDir m_dir;
    QMap<QString, std::shared_ptr<PtyPair>> m_devices;
};

// The items the list shows after the COM entries, as it opens.
static QStringList systemItems(QComboBox *list)
{
    // The click opens the popup, which is what refreshes the items; they can still be read once it
    // is hidden.
    QTest::mouseClick(list, Qt::LeftButton);
    list->hidePopup();
    QStringList out;
    // Rows 0 to 8 are COM1 to COM9, so the system's ports start at row 9.
    for (int i = 9; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

class TstPorts : public QObject
{
    Q_OBJECT
private slots:
    void listRefreshedOnOpeningInNaturalOrder();
    void choosingASystemPortOpensIt();
    void chosenAdapterFoundAfterRenumbering();
};

void TstPorts::listRefreshedOnOpeningInNaturalOrder()
{
    Adapters adapters;
    adapters.plug("ttyS10");
    adapters.plug("ttyS2");
    AppFixture app({{"program.ini", "[Sys]\r\nLang=0\r\n[Ports]\r\nCOM1=/nonexistent\r\n"}});
    app.main()->show();
    QComboBox *list = app.ui()->cbb_Open_ComName;
    QCOMPARE(list->itemText(0), QStringLiteral("COM1"));
    QCOMPARE(list->itemText(8), QStringLiteral("COM9"));
    QCOMPARE(systemItems(list), (QStringList{"ttyS2 - USB Serial, Acme", "ttyS10 - USB Serial, Acme"}));
    adapters.plug("ttyUSB0", "A1");
    QCOMPARE(systemItems(list), (QStringList{"ttyS2 - USB Serial, Acme", "ttyS10 - USB Serial, Acme", "ttyUSB0 - USB Serial, Acme"}));
    // Row 11 is the third system port: 9 for ttyS2, 10 for ttyS10, 11 for ttyUSB0. The ttyS ports
    // were plugged without a serial, so they have no by-id link and their tooltip is one path.
    QCOMPARE(list->itemData(11).toString(), adapters.byId() + "/usb-Acme_A1");   // kept by its stable name
    QCOMPARE(list->itemData(11, Qt::ToolTipRole).toString(), adapters.dev("ttyUSB0") + "\n" + adapters.byId() + "/usb-Acme_A1");
    QCOMPARE(list->itemData(10, Qt::ToolTipRole).toString(), adapters.dev("ttyS10"));
    adapters.unplug("ttyS2");
    QCOMPARE(systemItems(list), (QStringList{"ttyS10 - USB Serial, Acme", "ttyUSB0 - USB Serial, Acme"}));
    QCOMPARE(list->currentText(), QStringLiteral("COM1"));   // the choice stays
}

void TstPorts::choosingASystemPortOpensIt()
{
    Adapters adapters;
    PtyPair &usb = adapters.plug("ttyUSB0");
    AppFixture app({{"program.ini", "[Sys]\r\nLang=0\r\n[Ports]\r\nCOM1=/nonexistent\r\n"}});
    app.main()->show();
    QComboBox *list = app.ui()->cbb_Open_ComName;
    systemItems(list);
    app.main()->lbl_ClearClick();
    list->setCurrentIndex(9);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so the
    // test emits it itself.
    emit list->activated(9);
    QVERIFY(app.main()->comm().PortIsOpen());
    QCOMPARE(app.info(), QStringList());
    app.main()->comm().SendCommand("AT\r\n");
    QCOMPARE(usb.receive(300, 4), QByteArray("AT\r\n"));
}

void TstPorts::chosenAdapterFoundAfterRenumbering()
{
    Adapters adapters;
    adapters.plug("ttyUSB0", "FT1");
    // Declared outside the block so that the saved program.ini outlasts the first window and can
    // start the second.
    QTemporaryDir files;
    {
        AppFixture app({{"program.ini", "[Sys]\r\nLang=0\r\n"}});
        QComboBox *list = app.ui()->cbb_Open_ComName;
        systemItems(list);
        list->setCurrentIndex(9);
        emit list->activated(9);
        QVERIFY(app.main()->comm().PortIsOpen());
        app.main()->show();
        QVERIFY(app.main()->close());
        // Read after close(), by which time the choice must have been saved, under the by-id path
        // and not as ttyUSB0.
        IniFile ini(app.path("program.ini"));
        ini.load();
        QCOMPARE(ini.readString("Com", "Device", ""), adapters.byId() + "/usb-Acme_FT1");
        QFile::copy(app.path("program.ini"), files.filePath("program.ini"));
    }
    // Unplugged, something else took ttyUSB0, and the adapter came back as ttyUSB1.
    adapters.unplug("ttyUSB0");
    // Plugged without a serial, so the FT1 link still leads to the ttyUSB0 path until the next
    // line moves it. A window that remembered the plain name would open this wrong device.
    adapters.plug("ttyUSB0");
    PtyPair &back = adapters.plug("ttyUSB1", "FT1");
    QFile f(files.filePath("program.ini"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    AppFixture app({{"program.ini", f.readAll()}});
    // The list has not been opened here: the saved by-id path alone must lead to the new name.
    // Receiving the bytes on `back` then proves which device was opened.
    QCOMPARE(app.ui()->cbb_Open_ComName->currentText(), QStringLiteral("ttyUSB1 - USB Serial, Acme"));
    QVERIFY(app.main()->comm().PortIsOpen());
    app.main()->comm().SendCommand("AT\r\n");
    QCOMPARE(back.receive(300, 4), QByteArray("AT\r\n"));
    // Unplugged: it stays the choice, marked as away, and is not lost at the next save.
    app.main()->comm().CloseComm();
    adapters.unplug("ttyUSB1");
    // Removed by hand, since unplug() takes away the device name but not the stable link.
    QFile::remove(adapters.byId() + "/usb-Acme_FT1");
    systemItems(app.ui()->cbb_Open_ComName);
    QCOMPARE(app.ui()->cbb_Open_ComName->currentText(), QStringLiteral("usb-Acme_FT1 (?)"));
    QVERIFY(app.main()->close());
    IniFile saved(app.path("program.ini"));
    saved.load();
    QCOMPARE(saved.readString("Com", "Device", ""), adapters.byId() + "/usb-Acme_FT1");
}

QTEST_MAIN(TstPorts)
#include "tst_ports.moc"
