#pragma once
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <csignal>

// dtu-cli --loop running in the background: its JSON lines and its standard
// error as they come.
class LoopRun
{
public:
    explicit LoopRun(const QStringList &args)
    {
        m_proc.start(QStringLiteral(DTU_CLI_PATH), args);
        m_proc.waitForStarted();
    }
    ~LoopRun()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished();
        }
    }
    // Waits until standard error holds text (count times).
    // Gives up after two minutes: a failure's bound, not a wait for the machine.
    bool waitForErr(const QByteArray &text, int count = 1)
    {
        QElapsedTimer t;
        t.start();
        while (m_err.count(text) < count && m_proc.state() == QProcess::Running && t.elapsed() < 120000) {
            m_proc.waitForReadyRead(1000);
            take();
        }
        take();
        return m_err.count(text) >= count;
    }
    // Waits until n JSON lines came (one per finished unit).
    bool waitForUnits(int n)
    {
        QElapsedTimer t;
        t.start();
        while (units().size() < n && m_proc.state() == QProcess::Running && t.elapsed() < 120000) {
            m_proc.waitForReadyRead(1000);
            take();
        }
        take();
        return units().size() >= n;
    }
    int finish(int ms = 120000)
    {
        m_proc.waitForFinished(ms);
        take();
        return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
    }
    void signal(int sig) { ::kill(pid_t(m_proc.processId()), sig); }
    QList<QJsonObject> units() const
    {
        QList<QJsonObject> out;
        for (const QByteArray &line : m_out.split('\n'))
            if (line.startsWith('{'))
                out << QJsonDocument::fromJson(line).object();
        return out;
    }
    QByteArray out() const { return m_out; }
    QByteArray err() const { return m_err; }

private:
    void take()
    {
        m_out += m_proc.readAllStandardOutput();
        m_err += m_proc.readAllStandardError();
    }
    QProcess m_proc;
    QByteArray m_out, m_err;
};


inline QString writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return f.fileName();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
