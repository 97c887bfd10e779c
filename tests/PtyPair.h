#pragma once
// A pseudo-terminal whose port side the code under test opens by path while
// the test plays the far end on the master side.
//
// The path is a link in a folder of its own: a serial port's lock file is
// named after the path opened, and a number under /dev/pts that another test
// process has just closed can still be locked by it for a moment.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

class PtyPair
{
public:
    PtyPair()
    {
        int slave = -1;
        char name[256] = {};
        if (openpty(&m_master, &slave, name, nullptr, nullptr) == 0) {
            m_device = QString::fromLocal8Bit(name);
            m_path = m_dir.filePath(QStringLiteral("tty"));
            // Open to every user, as /dev is: a test may open it as another.
            QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7755));
            QFile::link(m_device, m_path);
            struct termios t;
            tcgetattr(slave, &t);
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
            // Keep the port side open so the far end never sees a hang-up.
            m_slave = slave;
            fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPair()
    {
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    bool ok() const { return m_master >= 0; }
    QString path() const { return m_path; }
    // The pseudo-terminal itself, /dev/pts/N.
    QString device() const { return m_device; }

    void send(const QByteArray &bytes) { (void)::write(m_master, bytes.constData(), size_t(bytes.size())); }

    // What the code under test wrote, collected for up to ms milliseconds
    // or until at least `until` bytes arrived.
    QByteArray receive(int ms, int until = 1 << 30)
    {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && out.size() < until) {
            char buf[4096];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, int(n));
            else
                QTest::qWait(5);
        }
        return out;
    }

    // Hangs up the far end for good, as an unplugged adapter does.
    void vanish()
    {
        QFile::remove(m_path);
        ::close(m_master);
        m_master = -1;
        ::close(m_slave);
        m_slave = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QTemporaryDir m_dir;
    QString m_path, m_device;
};
