/*
 * Takes one serial port from opening to an exit code for its unit. start opens the port and then
 * either acts at once or waits, with a timer, for the power-up banner; act starts the bench's read
 * or write, and the bench's finished signal maps the result word to a code and calls end, which
 * emits done. m_acted lets one action through per banner, and m_finished lets one ending through.
 * The view supplies the PC port's line settings to the communication code and passes progress text
 * on as single lines.
 */
#include "CliRun.h"

void CliView::addInfo(const QString &text)
{
    if (!progress)
        return;
    QString t = text;
    // CR LF goes first, else one line break would become two spaces.
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    progress(t.trimmed());
}

QList<int> CliView::pcLine() const
{
    return {int(baud), parity, dataBits, stopBits};
}

void CliView::setPcLine(const QList<int> &line)
{
    if (line.size() != 4)
        return;
    baud = line.at(0);
    parity = line.at(1);
    dataBits = line.at(2);
    stopBits = line.at(3);
}

// Steps 13 and 14 put the PC port on the line the device is being moved to.
void CliView::copyDeviceLinesToPc(bool withBaud)
{
    if (!device)
        return;
    const DeviceSettings &s = device->s;
    static const qint32 bauds[] = {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};
    // An index outside the table of 11 rates leaves the PC's rate as it is; index 10 gives 115200.
    // The fields below follow the same rule.
    if (withBaud && s.baudIndex >= 0 && s.baudIndex < 11)
        baud = bauds[s.baudIndex];
    if (s.parityIndex >= 0 && s.parityIndex <= 2)
        parity = s.parityIndex;
    if (s.byteIndex == 0 || s.byteIndex == 1)
        dataBits = s.byteIndex == 0 ? 7 : 8;
    if (s.stopIndex == 0 || s.stopIndex == 1)
        stopBits = s.stopIndex == 0 ? 1 : 2;
}

// The later members take pointers to earlier ones (m_view, m_panel, m_comm, m_protocol), so their
// order of declaration in the class matters: it is the order of construction.
CliRun::CliRun(const QString &port, const CliView &line, const QHash<QString, QString> &portMap, const CliJob &job,
               UnitCounter *counter, std::function<void(const QString &)> progress, QObject *parent)
    : QObject(parent), m_port(port), m_job(job), m_view(line), m_panel(job.settings), m_comm(&m_view),
      m_protocol(&m_comm, &m_panel, &m_view, [this](const QString &t) { m_view.addInfo(t); }),
      m_bench(&m_protocol, &m_panel, [this](const QString &t) { m_view.addInfo(t); },
              [this] {
                  const QString device = m_comm.link().portName();
                  return device == m_port ? m_port : m_port + QStringLiteral(" (") + device + QLatin1Char(')');
              },
              counter)
{
    m_view.port = port;
    m_view.device = &m_panel;
    m_view.progress = std::move(progress);
    m_comm.setPortMap(portMap);
    m_bench.options = job.bench;
    m_bench.options.verify = job.verify;
    m_bench.options.powerUp = PowerUpAction::Nothing;
    m_bannerWait.setSingleShot(true);
    connect(&m_bannerWait, &QTimer::timeout, this, [this] {
        m_view.addInfo(QStringLiteral("no power-up banner within %1 s").arg(m_job.timeoutSeconds));
        // Set before attemptFailed, so that a banner that comes late no longer starts an action.
        m_acted = true;
        m_bench.attemptFailed(actionName(), QStringLiteral("no banner"));
    });
    connect(&m_bench, &Bench::poweredUp, this, [this] {
        if (m_job.waitBanner && !m_acted) {
            m_bannerWait.stop();
            // Acting is put off to the event loop, so it starts after this signal's handlers have
            // returned; act tests m_acted again in case the wait has ended meanwhile.
            QTimer::singleShot(0, this, &CliRun::act);
        }
    });
    connect(&m_bench, &Bench::finished, this, [this](const BenchRecord &r, const QList<Difference> &diffs) {
        m_record = r;
        const QString &x = r.result;
        // Waiting for power-ups: the restarted unit is configured again on this banner.
        if (x == QLatin1String("restarted") && m_job.waitBanner) {
            // Clearing m_acted lets the next banner start the action again; the run goes on, so
            // end is not called.
            m_acted = false;
            return;
        }
        if (x == QLatin1String("ok") || x == QLatin1String("verified"))
            end(ExitOk);
        else if (x == QLatin1String("port cannot be opened"))
            end(ExitPort);
        else if (x == QLatin1String("counter not saved") || x == QLatin1String("log not writable"))
            end(ExitUsage);
        else if (x == QLatin1String("no number left"))
            end(ExitNoNumber);
        else if (x == QLatin1String("refused") || x == QLatin1String("stopped") || x == QLatin1String("restarted"))
            end(ExitRefused);
        else if (x == QLatin1String("not verified") && !diffs.isEmpty())
            end(ExitDifferent);
        else
            end(ExitNoReply);   // no reply or banner in time, or a reply that could not be read
    });
    // A bench log that stops taking lines stops the run, whatever the unit's result.
    connect(&m_bench, &Bench::benchBlocked, this, [this] { m_blocked = true; });
}

void CliRun::start()
{
    m_comm.OpenComm();
    if (!m_comm.PortIsOpen()) {
        m_acted = true;
        m_bench.attemptFailed(actionName(), QStringLiteral("port cannot be opened"));
        return;
    }
    if (m_job.waitBanner) {
        m_view.addInfo(QStringLiteral("waiting for the device's power-up banner"));
        m_bannerWait.start(m_job.timeoutSeconds * 1000);
        return;
    }
    act();
}

void CliRun::act()
{
    if (m_acted)
        return;
    m_acted = true;
    switch (m_job.action) {
    case CliJob::Read: m_bench.read(); break;
    case CliJob::Write: m_bench.write(false); break;
    case CliJob::Defaults: m_bench.write(true); break;
    }
}

void CliRun::interrupt()
{
    if (m_finished)
        return;
    if (m_bench.busy())
        m_bench.interrupt();
    else
        m_bench.attemptFailed(actionName(), QStringLiteral("interrupted"));
    // Changes nothing if the bench's finished signal has already ended the run, as end keeps the
    // first code.
    end(ExitNoReply);
}

QString CliRun::actionName() const
{
    switch (m_job.action) {
    case CliJob::Read: return QStringLiteral("read");
    case CliJob::Write: return QStringLiteral("write");
    case CliJob::Defaults: return QStringLiteral("defaults");
    }
    return QString();
}

void CliRun::end(int code)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_record.port.isEmpty())
        m_record.port = m_port;
    // A blocked log raises a success (0) to 2 but leaves a worse code alone: 4 stays 4.
    m_exit = m_blocked ? qMax(code, int(ExitUsage)) : code;
    m_bannerWait.stop();
    emit done();
}
