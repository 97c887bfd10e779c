#pragma once
// A small file system of the test's own (tmpfs), filled up for real. Mounting
// needs root: the suite runs as root in CI; anyone else runs a test that uses
// it through runAsRootInNamespace() (a user and mount namespace of its own).
//
// Full::AtSync: a disk that takes every write into memory and runs out of
// room only when the data is written back, as a thin-provisioned volume or
// a disk image on a full disk does: ext2 on a loop device whose sparse
// image lies on a small tmpfs, which fill() fills. Only a sync tells that
// the bytes are not on the disk. It needs root itself (a loop device):
// ok() is false, with whyNot(), in a user namespace.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class SmallDisk
{
public:
    enum class Full { AtWrite, AtSync };
    explicit SmallDisk(int kib = 64, Full when = Full::AtWrite)
    {
        if (when == Full::AtSync) {
            m_store = std::make_unique<SmallDisk>(1024);
            m_mounted = m_store->ok() ? mountImage() : say(m_store->whyNot());
            if (!m_mounted)
                qWarning("%s", qPrintable(m_whyNot));
            return;
        }
        const QByteArray where = QFile::encodeName(m_dir.path());
        m_mounted = ::mount("tmpfs", where.constData(), "tmpfs", 0,
                            QByteArray("size=" + QByteArray::number(kib) + "k,mode=0777").constData()) == 0;
        if (!m_mounted) {
            m_whyNot = QStringLiteral("cannot mount a tmpfs on %1: %2").arg(m_dir.path(), strerror(errno));
            qWarning("%s", qPrintable(m_whyNot));
        }
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
        if (!m_device.isEmpty())
            QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
    }
    bool ok() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Writes a filler file until the file system has no byte left (AtSync:
    // what is written so far is synced first, then the image's store filled).
    bool fill()
    {
        if (m_store) {
            const int dir = ::open(QFile::encodeName(path()).constData(), O_RDONLY | O_DIRECTORY);
            const bool synced = dir >= 0 && ::syncfs(dir) == 0;
            if (dir >= 0)
                ::close(dir);
            return synced && m_store->fill();
        }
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
    void makeRoom() { m_store ? m_store->makeRoom() : void(QFile::remove(filePath(QStringLiteral(".filler")))); }
    // The folder's names, but the filler's.
    QStringList names() const
    {
        QStringList n = QDir(path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        n.removeAll(QStringLiteral(".filler"));
        return n;
    }

private:
    bool mountImage()
    {
        const QString image = m_store->filePath(QStringLiteral("disk.img"));
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(8 << 20))
            return say(QStringLiteral("cannot make the disk image: ") + f.errorString());
        f.close();
        QByteArray out;
        if (!run(QStringLiteral("mkfs.ext2"), {"-q", "-F", "-b", "1024", "-N", "32", "-m", "0", image}, &out))
            return say(QStringLiteral("mkfs.ext2: ") + QString::fromLocal8Bit(out));
        if (!run(QStringLiteral("losetup"), {"--find", "--show", image}, &out))
            return say(QStringLiteral("no loop device: ") + QString::fromLocal8Bit(out));
        m_device = QString::fromLocal8Bit(out);
        const QByteArray where = QFile::encodeName(m_dir.path());
        if (::mount(QFile::encodeName(m_device).constData(), where.constData(), "ext2", 0, nullptr) != 0)
            return say(QStringLiteral("cannot mount %1: %2").arg(m_device, strerror(errno)));
        (void)::chmod(where.constData(), 0777);   // as the tmpfs's mode=0777
        return true;
    }
    // True when the program ran and succeeded; *out: its output, else why not.
    static bool run(const QString &program, const QStringList &args, QByteArray *out)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000)) {
            *out = p.errorString().toLocal8Bit();
            return false;
        }
        const bool done = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        *out = (done ? p.readAllStandardOutput() : p.readAllStandardError()).trimmed();
        return done;
    }
    bool say(const QString &why)
    {
        m_whyNot = why;
        return false;
    }

    std::unique_ptr<SmallDisk> m_store;   // AtSync: the tmpfs the image lies on
    QString m_device;                     // AtSync: the loop device
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_whyNot;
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
