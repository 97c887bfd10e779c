#include "Spool.h"
#include "Catalogue.h"
#include "FileLock.h"
#include "SafeFile.h"

#include <QFile>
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
            *why = GetText("lang_Why_NoLock");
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
            *why = GetText("lang_Why_NoLock");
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
    const QByteArray bytes = f.readAll();
    f.close();
    QByteArray kept;
    bool stuck = false;
    for (const SpoolLine &line : readSpoolLines(bytes)) {
        // A line that is no record stays for a person to look at; the first
        // record the database does not take keeps every later one, in order.
        if (stuck || !line.record || !deliver(*line.record)) {
            stuck = stuck || line.record.has_value();
            kept += line.text + '\n';
        }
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
