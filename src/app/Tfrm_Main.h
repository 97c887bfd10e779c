#pragma once
#include "Comm.h"
#include "Panel.h"
#include "Protocol.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace Ui { class Tfrm_Main; }
class Bench;
class BenchUi;
class IniFile;
class PortList;
class Tfrm_About;
class Tfrm_APN;
class Tfrm_AT;

// The main window: serial-port group, parameter panel, information area,
// command buttons and menu; owner of the serial port and the sequences.
class Tfrm_Main : public QMainWindow, public CommView, public PanelHost, public PortSwitcher
{
    Q_OBJECT
public:
    explicit Tfrm_Main(QWidget *parent = nullptr);   // runs FormCreate
    ~Tfrm_Main() override;

    void setWindows(Tfrm_About *about, Tfrm_APN *apn, Tfrm_AT *at);
    // Makes the About, APN and AT windows (through setWindows): called once,
    // right after the window's first drawing or when one of them is needed
    // before that, whichever comes first.
    void setWindowMaker(std::function<void()> make);
    void makeWindows();
    Tfrm_About *aboutWindow() const { return m_about; }
    Tfrm_APN *apnWindow() const { return m_apn; }
    Tfrm_AT *atWindow() const { return m_at; }

    void AddInfo(const QString &text);
    // Shows the lines AddInfo has taken but not yet drawn (done on the next
    // turn of the event loop anyway).
    void flushInfo();
    // The start-up press of the Open button has happened.
    bool startedUp() const { return m_openPressedAtStart; }
    void btn_ComClick();
    void btn_ReadClick(QObject *sender);   // failures go to the caller
    void N2Click(QObject *sender);         // failures are dropped
    void lbl_ClearClick();
    void cbb_Open_ComNameChange();
    void ApplyMainTexts();
    void SwitchLanguage();

    Ui::Tfrm_Main *ui;
    Comm &comm() { return *m_comm; }
    Protocol &protocol() { return *m_protocol; }
    Bench &bench() { return *m_bench; }
    BenchUi &benchUi() { return *m_benchUi; }
    PortList &portList() { return *m_portList; }
    // The port as the bench log names it: the list's name and the device.
    QString portDescription() const;
    Panel &panel() { return *m_panel; }

    // CommView
    QString comNameText() const override;
    QString baudRateText() const override;
    int parityIndex() const override;
    int byteIndex() const override;
    int stopIndex() const override;
    void setComCaption(const QString &caption) override;
    void setComPicture(bool open) override;
    void addInfo(const QString &text) override { AddInfo(text); }

    // PanelHost
    void showApnDialog() override;
    void showPlainMessage(const QString &text) override;
    void pressSetAll() override;
    void guarded(const std::function<void()> &action) override;

    // PortSwitcher
    void copyDeviceLinesToPc(bool withBaud) override;
    QList<int> pcLine() const override;
    void setPcLine(const QList<int> &line) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void SetUpLanguage();
    void pressOpenAtStart();
    void saveOwnKeys(IniFile &ini) const;

    Comm *m_comm = nullptr;
    Panel *m_panel = nullptr;
    Protocol *m_protocol = nullptr;
    Bench *m_bench = nullptr;
    BenchUi *m_benchUi = nullptr;
    PortList *m_portList = nullptr;
    bool m_writingDefaults = false;
    std::unique_ptr<IniFile> m_settingsFile;
    Tfrm_About *m_about = nullptr;
    Tfrm_APN *m_apn = nullptr;
    Tfrm_AT *m_at = nullptr;
    std::function<void()> m_makeWindows;
    bool m_closeFromMenu = false;
    bool m_openPressedAtStart = false;
    QStringList m_pendingInfo;
    QTimer m_infoFlush;
};
