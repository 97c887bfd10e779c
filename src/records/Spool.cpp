#include "Spool.h"
#include "Catalogue.h"
#include "FileLock.h"
#include "SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <QJsonDocument>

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
    FileLock lock(m_path);
    if (!lock.held()) {
        if (why)
            *why = lock.why();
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
    const QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    QByteArray kept, aside, keptWithAside;
    int refused = 0;
    QString firstWhy;
    bool stuck = false;
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        Delivery got = Delivery::NotNow;
        QString reason;
        if (!stuck) {
            // A line that is no record (a disk that failed mid-line long ago)
            // will never be one: it goes aside with the refused.
            const QJsonDocument d = QJsonDocument::fromJson(line);
            got = d.isObject() ? deliver(recordFromJson(d.object()), &reason) : Delivery::Refused;
            if (!d.isObject())
                reason = GetText("lang_Why_NotARecord");
        }
        if (got == Delivery::Delivered)
            continue;
        stuck = got == Delivery::NotNow;
        keptWithAside += line + '\n';
        if (got == Delivery::NotNow) {
            kept += line + '\n';
            continue;
        }
        aside += line + '\n';
        if (refused++ == 0)
            firstWhy = reason;
    }
    // A line leaves the spool only once it is in the other file: where that
    // cannot be written, the refused stay in the spool for the next drain.
    QString asideWhy;
    if (!aside.isEmpty() && !appendWhole(refusedPath(), aside, &asideWhy)) {
        kept = keptWithAside;
        if (setAside)
            *setAside = GetText("lang_Info_RefusedKept").arg(refused).arg(refusedPath(), asideWhy, firstWhy);
    } else if (!aside.isEmpty() && setAside) {
        *setAside = GetText("lang_Info_SetAside").arg(refused).arg(refusedPath(), firstWhy);
    }
    if (kept.isEmpty())
        return QFile::remove(m_path) || !QFile::exists(m_path);
    return replaceFile(m_path, kept, why);
}
