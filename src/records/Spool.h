#pragma once
#include "BenchRecord.h"

#include <QList>
#include <QString>
#include <functional>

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
