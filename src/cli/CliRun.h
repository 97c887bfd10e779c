#pragma once
#include "Bench.h"
#include "Comm.h"
#include "Protocol.h"
#include "ValuesPanel.h"

#include <QObject>
#include <QTimer>

// The PC port's line as the command line sets it, and what the sequences
// tell on the way.
class CliView : public CommView, public PortSwitcher
{
public:
    QString comNameText() const override { return port; }
    QString baudRateText() const override { return QString::number(baud); }
    int parityIndex() const override { return parity; }
    int byteIndex() const override { return dataBits == 7 ? 0 : 1; }
    int stopIndex() const override { return stopBits == 2 ? 1 : 0; }
    void setComCaption(const QString &) override {}
    void setComPicture(bool) override {}
    void addInfo(const QString &text) override;
    void copyDeviceLinesToPc(bool withBaud) override;
    QList<int> pcLine() const override;
    void setPcLine(const QList<int> &line) override;

    QString port;
    qint32 baud = 115200;
    int parity = 0;   // 0 none, 1 odd, 2 even
    int dataBits = 8, stopBits = 1;
    const ValuesPanel *device = nullptr;   // the settings being written
    std::function<void(const QString &)> progress;
};

// Exit codes, worst last.
enum CliExit {
    ExitOk = 0,
    ExitUsage = 2,       // also: the counter or the log cannot be written
    ExitPort = 3,
    ExitNoReply = 4,
    ExitRefused = 5,     // also: the unit restarted during the sequence
    ExitDifferent = 6,
    ExitNoNumber = 7
};

struct CliJob {
    enum Action { Read, Write, Defaults } action = Read;
    DeviceSettings settings;    // what to write
    bool verify = false;
    bool waitBanner = false;
    int timeoutSeconds = 60;
    BenchOptions bench;         // numbering and log
};

// One port's unit, from opening the port to the result.
class CliRun : public QObject
{
    Q_OBJECT
public:
    CliRun(const QString &port, const CliView &line, const QHash<QString, QString> &portMap, const CliJob &job,
           UnitCounter *counter, std::function<void(const QString &)> progress, QObject *parent = nullptr);

    void start();
    // The program is stopping: a unit not finished ends as "interrupted".
    void interrupt();
    int exitCode() const { return m_exit; }
    bool finished() const { return m_finished; }
    QString port() const { return m_port; }
    const BenchRecord &record() const { return m_record; }
    const ValuesPanel &readBack() const { return m_panel; }

signals:
    void done();

private:
    void act();
    void end(int code);
    QString actionName() const;

    QString m_port;
    CliJob m_job;
    CliView m_view;
    ValuesPanel m_panel;
    Comm m_comm;
    Protocol m_protocol;
    Bench m_bench;
    QTimer m_bannerWait;
    bool m_acted = false;
    bool m_finished = false;
    bool m_blocked = false;
    int m_exit = ExitOk;
    BenchRecord m_record;
};
