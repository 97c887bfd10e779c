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

bool Spool::drain(const std::function<bool(const BenchRecord &)> &deliver, QString *why)
{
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
    QByteArray kept;
    bool stuck = false;
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument d = QJsonDocument::fromJson(line);
        // A line that is no record (a disk that failed mid-line long ago) is
        // kept as it is for a person to look at.
        if (stuck || !d.isObject() || !deliver(recordFromJson(d.object()))) {
            stuck = stuck || d.isObject();
            kept += line + '\n';
        }
    }
    if (kept.isEmpty())
        return QFile::remove(m_path) || !QFile::exists(m_path);
    return replaceFile(m_path, kept, why);
}
