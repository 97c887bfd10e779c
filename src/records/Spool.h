#pragma once
#include "BenchRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// A line of the spool: a record, or a line that is none (a write that a
// crash cut short, a line edited by hand), kept as it is for a person to
// look at. A record has its attempt's id (a UUID) and a time.
struct SpoolLine {
    QByteArray text;
    std::optional<BenchRecord> record;
};
// The spool's lines in order, blank ones left out.
QList<SpoolLine> readSpoolLines(const QByteArray &bytes);

// Records kept on the local disk while the database cannot take them: one
// JSON line each, appended whole and synced. Shared by every process on the
// settings folder (under the file's lock); whoever reaches the database
// first writes them all, each once (the database knows each attempt's id).
class Spool
{
public:
    explicit Spool(const QString &path) : m_path(path) {}
    QString path() const { return m_path; }
    bool append(const BenchRecord &r, QString *why);
    // Whether a record could be appended now.
    bool writable(QString *why) const;
    // Hands every spooled record to `deliver`, in order, and keeps those it
    // did not take (it returns false at the first it cannot deliver).
    // False when the spool could not be rewritten.
    bool drain(const std::function<bool(const BenchRecord &)> &deliver, QString *why);

private:
    QString m_path;
};
