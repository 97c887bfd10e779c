#pragma once
// A small file system of the test's own (tmpfs), filled up for real. Mounting
// needs root: the suite runs as root in CI; anyone else runs a test that uses
// it through runAsRootInNamespace() (a user and mount namespace of its own).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class SmallDisk
{
public:
    explicit SmallDisk(int kib = 64)
    {
        const QByteArray where = QFile::encodeName(m_dir.path());
        m_mounted = ::mount("tmpfs", where.constData(), "tmpfs", 0,
                            QByteArray("size=" + QByteArray::number(kib) + "k,mode=0777").constData()) == 0;
        if (!m_mounted)
            qWarning("cannot mount a tmpfs on %s: %s", where.constData(), strerror(errno));
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    bool ok() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Writes a filler file until the file system has no byte left.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral(".filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(512, 'x');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        char one = 'x';
        while (::write(fd, &one, 1) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    void makeRoom() { QFile::remove(filePath(QStringLiteral(".filler"))); }
    // The folder's names, but the filler's.
    QStringList names() const
    {
        QStringList n = QDir(path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        n.removeAll(QStringLiteral(".filler"));
        return n;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// Runs the test program again as root of a user and mount namespace of its
// own when it is not root, so that it may mount its small file systems.
inline void runAsRootInNamespace(int argc, char **argv)
{
    if (::geteuid() == 0 || qEnvironmentVariableIsSet("DTU_IN_NAMESPACE"))
        return;
    qputenv("DTU_IN_NAMESPACE", "1");
    std::vector<char *> args{const_cast<char *>("unshare"), const_cast<char *>("-rm"), const_cast<char *>("--")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("unshare", args.data());
    std::perror("unshare");
    std::exit(1);
}
