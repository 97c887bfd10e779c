#pragma once
// A PostgreSQL server of the test's own: a new cluster in a temporary folder,
// reached only through a socket in that folder, started and stopped by the
// test. The server refuses to run as root, so a test running as root starts
// it as an unprivileged user (setpriv).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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
    bool signalAll(int sig) const
    {
        QFile pidFile(data() + QStringLiteral("/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const pid_t master = pid_t(pidFile.readLine().trimmed().toLong());
        if (master <= 0 || ::kill(master, sig) != 0)
            return false;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // pid (comm) state ppid ...: the command may hold blanks, the ppid follows its ')'.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && pid_t(rest.at(1).toLong()) == master)
                ::kill(pid_t(entry.toLong()), sig);
        }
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
