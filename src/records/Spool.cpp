#include "Spool.h"
#include "Catalogue.h"
#include "FileLock.h"
#include "SafeFile.h"

#include <QFile>
#include <memory>
#include <QFileInfo>
#include <functional>
#include <QJsonDocument>
#include <QUuid>

bool Spool::append(const BenchRecord &r, QString *why)
{
    // The same lock as a drain's: no record can land between its read and its rewrite.
    FileLock lock(m_path);
    if (!lock.held()) {
        if (why)
            *why = lock.why();
        return false;
    }
    return appendWhole(m_path, QJsonDocument(recordJson(r)).toJson(QJsonDocument::Compact) + '\n', why);
}

bool Spool::writable(QString *why) const
{
    // The probe leaves no empty spool behind.
    FileLock lock(m_path);
    const bool existed = QFile::exists(m_path);
    const bool ok = canAppend(m_path, 4096, why);
    if (!existed && QFileInfo(m_path).size() == 0)
        QFile::remove(m_path);
    return ok;
}

bool Spool::drain(const std::function<Delivery(const BenchRecord &, QString *why)> &deliver, QString *setAside,
                  QString *why)
{
    // A connection only tried has no spool.
    if (m_path.isEmpty())
        return true;
    // The spool's lines as they are now, read under its lock (held by *lock).
    auto read = [this, why](std::unique_ptr<FileLock> *lock, QByteArray *bytes) {
        *lock = std::make_unique<FileLock>(m_path);
        if (!(*lock)->held()) {
            if (why)
                *why = (*lock)->why();
            return false;
        }
        QFile f(m_path);
        if (!f.exists())
            return true;
        if (!f.open(QIODevice::ReadOnly)) {
            if (why)
                *why = f.errorString();
            return false;
        }
        *bytes = f.readAll();
        return true;
    };
    QByteArray bytes;
    std::unique_ptr<FileLock> lock;
    if (!read(&lock, &bytes))
        return false;
    lock.reset();
    if (bytes.isEmpty())
        return true;
    // Delivered without the spool's lock: a record of a unit that ends
    // meanwhile goes in at once, however long the database takes.
    QList<QByteArray> gone;   // delivered, or set aside
    QByteArray aside;
    int refused = 0;
    QString firstWhy;
    for (const SpoolLine &line : readSpoolLines(bytes)) {
        QString reason;
        // A line that is no record (cut by a crash long ago, or written by
        // hand) will never be one: it goes aside with the refused.
        const Delivery got = line.record ? deliver(*line.record, &reason) : Delivery::Refused;
        if (!line.record)
            reason = GetText("lang_Why_NotARecord");
        // The first the database does not take now keeps every later one, in order.
        if (got == Delivery::NotNow)
            break;
        if (got == Delivery::Refused) {
            aside += line.text + '\n';
            if (refused++ == 0)
                firstWhy = reason;
        }
        gone << line.text;
    }
    if (gone.isEmpty())
        return true;
    // A line leaves the spool only once it is in the other file: where that
    // cannot be written, the refused stay in the spool for the next drain.
    QString asideWhy;
    if (!aside.isEmpty() && !appendWhole(refusedPath(), aside, &asideWhy)) {
        for (const QByteArray &l : aside.split('\n'))
            gone.removeOne(l);
        if (setAside)
            *setAside = GetText("lang_Info_RefusedKept").arg(refused).arg(refusedPath(), asideWhy, firstWhy);
    } else if (!aside.isEmpty() && setAside) {
        *setAside = GetText("lang_Info_SetAside").arg(refused).arg(refusedPath(), firstWhy);
    }
    // The spool as it is now (another process or this one may have added
    // to it, or drained it, meanwhile) without the lines that are gone.
    bytes.clear();
    if (!read(&lock, &bytes))
        return false;
    QByteArray kept;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (gone.removeOne(line))
            continue;
        kept += line + '\n';
    }
    if (kept.isEmpty())
        return QFile::remove(m_path) || !QFile::exists(m_path);
    return replaceFile(m_path, kept, why);
}

QList<SpoolLine> readSpoolLines(const QByteArray &bytes)
{
    QList<SpoolLine> out;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        SpoolLine l{line, std::nullopt};
        const QJsonDocument d = QJsonDocument::fromJson(line);
        if (d.isObject()) {
            const BenchRecord r = recordFromJson(d.object());
            if (!QUuid::fromString(r.id).isNull() && r.when.isValid())
                l.record = r;
        }
        out << l;
    }
    return out;
}
