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
    // Where the lines the database refused are set aside, beside the spool.
    QString refusedPath() const { return m_path + QStringLiteral(".refused"); }
    bool append(const BenchRecord &r, QString *why);
    // Whether a record could be appended now.
    bool writable(QString *why) const;

    enum class Delivery {
        Delivered,   // in the database: gone from the spool
        Refused,     // the database said no to this record (why): set aside, the drain goes on
        NotNow       // the database is away: this record and every later one stay, the drain stops
    };
    // Hands every spooled record to `deliver`, in order. A record refused,
    // and a line that is no record, are moved to refusedPath() as they were
    // (for a person to look at), so that none blocks those behind it;
    // *setAside then says so in one message. False when the spool could not
    // be rewritten.
    bool drain(const std::function<Delivery(const BenchRecord &, QString *why)> &deliver, QString *setAside,
               QString *why);

private:
    QString m_path;
};
