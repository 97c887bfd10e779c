#pragma once
// A PostgreSQL server of the test's own: a new cluster in a temporary folder,
// reached only through a socket in that folder, started and stopped by the
// test. The server refuses to run as root, so a test running as root starts
// it as an unprivileged user (setpriv).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <csignal>
#include <unistd.h>

class PgServer
{
public:
    PgServer()
    {
        m_dir.setAutoRemove(true);
        const QStringList found = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        if (found.isEmpty()) {
            qWarning("no PostgreSQL server installed under /usr/lib/postgresql");
            return;
        }
        m_bin = QStringLiteral("/usr/lib/postgresql/") + found.last() + QStringLiteral("/bin/");
        if (::geteuid() == 0)
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("65534:65534"), m_dir.path()});
        m_ok = run(QStringLiteral("initdb"), {"-D", data(), "-A", "trust", "-U", "dtu", "--no-sync", "-E", "UTF8",
                                              "--locale=C.UTF-8"})
               && start();
        // The database the tests use, as a factory would make it.
        m_ok = m_ok && run(QStringLiteral("createdb"), {"-h", m_dir.path(), "-p", port(), "-U", "dtu", "factory"});
        // A test killed at its time-out runs no destructor: a watcher of its
        // own session stops the server (hung or not) and takes its folder
        // away once the test is gone, so no server outlives its test.
        if (m_ok)
            QProcess::startDetached(
                QStringLiteral("setsid"),
                {"sh", "-c",
                 "while kill -0 \"$1\" 2>/dev/null; do sleep 1; done;"
                 " p=$(head -n 1 \"$2/data/postmaster.pid\" 2>/dev/null);"
                 " if [ -n \"$p\" ] && [ \"$(cat /proc/$p/comm 2>/dev/null)\" = postgres ]; then pkill -CONT -P \"$p\"; kill -CONT \"$p\"; kill -QUIT \"$p\";"
                 "  while kill -0 \"$p\" 2>/dev/null; do sleep 1; done; fi;"
                 " rm -rf \"$2\"",
                 "sh", QString::number(::getpid()), m_dir.path()});
    }
    ~PgServer()
    {
        if (m_running)
            stop();
    }
    bool ok() const { return m_ok; }
    // db: a database of the server; user: the role to connect as.
    QString url(const QString &db = QStringLiteral("factory"), const QString &user = QStringLiteral("dtu")) const
    {
        return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4").arg(user, db, m_dir.path(), port());
    }
    // Another database, owned by dtu, as a factory would make it.
    bool createDatabase(const QString &db) const
    {
        return run(QStringLiteral("createdb"), {"-h", m_dir.path(), "-p", port(), "-U", "dtu", db});
    }
    bool start()
    {
        m_running = run(QStringLiteral("pg_ctl"),
                        {"-D", data(), "-w", "-t", "120", "-l", m_dir.filePath(QStringLiteral("log")), "-o",
                         "-k " + m_dir.path() + " -p " + port() + " -c listen_addresses='' -c fsync=off", "start"});
        return m_running;
    }
    bool stop()
    {
        thaw();   // a server left hung by a test that failed shuts down all the same
        const bool stopped = run(QStringLiteral("pg_ctl"), {"-D", data(), "-w", "-t", "120", "-m", "fast", "stop"});
        m_running = m_running && !stopped;
        return stopped;
    }
    // The server hung: every one of its processes stopped (SIGSTOP), its
    // sockets still open, as a server that stops answering after the connect;
    // and going on again.
    bool freeze() { return signalAll(SIGSTOP); }
    bool thaw() { return signalAll(SIGCONT); }
    // The server gone at once, hung or not (statements in flight fail), as
    // a server that crashed or lost power; start() brings it back.
    bool kill()
    {
        QList<pid_t> pids;
        if (!signalAll(SIGKILL, &pids))
            return false;
        // Gone before a new server may start: the postmaster reaped (a new
        // one takes a living PID in its lock file for a server still there),
        // the others at least dead.
        QElapsedTimer t;
        t.start();
        for (pid_t pid : pids) {
            while (t.elapsed() < 60000) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                if (!stat.open(QIODevice::ReadOnly))
                    break;
                const QByteArray line = stat.readAll();
                if (pid != pids.first() && line.mid(line.lastIndexOf(')') + 2, 1) == "Z")
                    break;
                QThread::msleep(10);
            }
        }
        m_running = false;
        return t.elapsed() < 60000;
    }
    // The server's own log, for a failure's message.
    QString log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(2000)) : QString();
    }
    // A statement run with psql; its output, rows as "a|b" lines.
    QString query(const QString &sql) const { return psql({"-c", sql}).out; }
    // psql run on a database as a role: its exit code, output and errors.
    struct Psql {
        int code = -1;
        QString out, err;
    };
    Psql psql(const QStringList &args, const QString &db = QStringLiteral("factory"),
              const QString &user = QStringLiteral("dtu")) const
    {
        QProcess p;
        p.start(m_bin + QStringLiteral("psql"), QStringList{"-h", m_dir.path(), "-p", port(), "-U", user, "-d", db, "-A",
                                                            "-t", "-X", "-q", "-v", "ON_ERROR_STOP=1"} + args);
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QString::fromUtf8(p.readAllStandardError())};
    }

private:
    QString data() const { return m_dir.filePath(QStringLiteral("data")); }
    // The postmaster (first line of postmaster.pid) and every process it started.
    bool signalAll(int sig, QList<pid_t> *signalled = nullptr) const
    {
        QFile pidFile(data() + QStringLiteral("/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const pid_t master = pid_t(pidFile.readLine().trimmed().toLong());
        if (master <= 0 || ::kill(master, 0) != 0)
            return false;
        // Its children found first: a postmaster killed leaves them to init.
        QList<pid_t> pids{master};
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // pid (comm) state ppid ...: the command may hold blanks, the ppid follows its ')'.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && pid_t(rest.at(1).toLong()) == master)
                pids << pid_t(entry.toLong());
        }
        for (pid_t pid : pids)
            if (::kill(pid, sig) == 0 && signalled)
                *signalled << pid;
        return true;
    }
    static QString port() { return QStringLiteral("5433"); }
    // The server's own programs, as the folder's owner.
    bool run(const QString &program, const QStringList &args) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (::geteuid() == 0)
            p.start(QStringLiteral("setpriv"), QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", m_bin + program} + args);
        else
            p.start(m_bin + program, args);
        if (!p.waitForFinished(180000) || p.exitCode() != 0) {
            qWarning("%s failed: %s", qPrintable(program), p.readAll().constData());
            return false;
        }
        return true;
    }

    QTemporaryDir m_dir;
    QString m_bin;
    bool m_ok = false;
    bool m_running = false;
};
