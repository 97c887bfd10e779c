#pragma once
// Runs dtu-sim on a pseudo-terminal in a temporary folder and reads its trace.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

class SimProcess
{
public:
    // link: where the port appears (a new name in a folder of its own by default).
    explicit SimProcess(QStringList extra = {}, const QString &link = QString())
    {
        m_link = link.isEmpty() ? m_dir.filePath(QStringLiteral("ttyDTU")) : link;
        m_trace = m_dir.filePath(QStringLiteral("trace.txt"));
        QStringList args{QStringLiteral("--link"), m_link, QStringLiteral("--trace"), m_trace};
        args += extra;
        m_proc.setProgram(QStringLiteral(DTU_SIM_PATH));
        m_proc.setArguments(args);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (qEnvironmentVariableIsSet("DTU_KEEP_SIM")) {
            m_dir.setAutoRemove(false);
            qWarning("simulator folder: %s", qPrintable(m_dir.path()));
        }
        launch();
    }
    // Starts the simulator (again, after kill()) on the same port path.
    void launch()
    {
        ++m_wanted;
        m_proc.start();
        m_proc.waitForStarted(30000);
        waitForPort();
    }
    // Waits until the simulator has announced the port it made last ("LINK -> /dev/pts/N"
    // on its standard output), not merely for a link of that name, which a killed
    // simulator leaves behind pointing at a closed pseudo-terminal.
    void waitForPort()
    {
        QElapsedTimer t;
        t.start();
        while (m_announced < m_wanted && t.elapsed() < 60000) {
            while (m_proc.canReadLine())
                m_announced += m_proc.readLine().contains(" -> ");
            if (m_announced < m_wanted)
                QTest::qWait(10);
        }
    }
    // The device dies at once (SIGKILL): its pseudo-terminal closes. Its link goes
    // with it, as an adapter's by-id link does: left behind, it would point at a
    // pseudo-terminal number that another test's device may get next, and a
    // window waiting for its port to come back would open that one.
    void kill()
    {
        m_proc.kill();
        m_proc.waitForFinished(30000);
        m_proc.readAllStandardOutput();
        QFile::remove(m_link);
    }
    // The device dies at once and its link stays, pointing at a pseudo-terminal
    // number that the next program to ask for one gets.
    void die()
    {
        m_proc.kill();
        m_proc.waitForFinished(30000);
        m_proc.readAllStandardOutput();
    }
    // The cable pulled and put back: the port goes and a new one comes.
    void unplug() { command("unplug"); }
    void plug()
    {
        ++m_wanted;
        command("plug");
        waitForPort();
    }
    // A line on the simulator's standard input ("unplug", "plug", "flood N").
    void command(const QByteArray &line)
    {
        m_proc.write(line + '\n');
        m_proc.waitForBytesWritten();
    }
    ~SimProcess()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.write("quit\n");
        if (!m_proc.waitForFinished(2000))
            m_proc.kill();
    }
    bool ok() const { return QFileInfo::exists(m_link); }
    QString link() const { return m_link; }
    QString dir() const { return m_dir.path(); }
    void restart() { m_proc.write("restart\n"); m_proc.waitForBytesWritten(); }

    // The trace's lines of one kind ("rx", "tx", "rx-garbled", "line"...),
    // with their text unescaped.
    QList<QByteArray> trace(const QString &kind) const
    {
        QList<QByteArray> out;
        QFile f(m_trace);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QString prefix = QLatin1Char(' ') + kind + QStringLiteral(" \"");
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QString l = QString::fromLatin1(line);
            const qsizetype at = l.indexOf(prefix);
            if (at < 0)
                continue;
            out << unescape(line.mid(at + prefix.size(), line.size() - at - prefix.size() - 1));
        }
        return out;
    }
    // Every trace line in time order, as "kind text" (text unescaped).
    QList<QByteArray> traceAll() const
    {
        QList<QByteArray> out;
        QFile f(m_trace);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        static const QRegularExpression line(QStringLiteral("^[0-9.]+ (\\S+) \"(.*)\"$"));
        for (const QByteArray &l : f.readAll().split('\n')) {
            const QRegularExpressionMatch m = line.match(QString::fromLatin1(l));
            if (m.hasMatch())
                out << m.captured(1).toLatin1() + ' ' + unescape(m.captured(2).toLatin1());
        }
        return out;
    }
    // The registration packets the device was sent, in order.
    QStringList idsSent() const
    {
        QStringList out;
        for (const QByteArray &line : received().split('\n'))
            if (line.startsWith("AT+CIPPACK=1,\""))
                out << QString::fromUtf8(QByteArray::fromHex(line.mid(14, line.indexOf('"', 14) - 14)));
        return out;
    }
    QByteArray received() const
    {
        QByteArray all;
        for (const QByteArray &b : trace(QStringLiteral("rx")))
            all += b;
        return all;
    }

    static QByteArray unescape(const QByteArray &s)
    {
        QByteArray o;
        for (int i = 0; i < s.size(); ++i) {
            if (s[i] != '\\' || i + 1 >= s.size()) {
                o += s[i];
                continue;
            }
            const char c = s[++i];
            if (c == 'r') o += '\r';
            else if (c == 'n') o += '\n';
            else if (c == 'x') { o += char(s.mid(i + 1, 2).toInt(nullptr, 16)); i += 2; }
            else o += c;
        }
        return o;
    }

private:
    QTemporaryDir m_dir;
    QString m_link, m_trace;
    QProcess m_proc;
    int m_wanted = 0, m_announced = 0;
};
