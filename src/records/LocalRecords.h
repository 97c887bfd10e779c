#pragma once
#include "Records.h"
#include "UnitCounter.h"

#include <QHash>
#include <QSet>

// One settings folder's records: the counter of its program.ini (one series
// whatever the pattern) and the CSV log, when one is set.
class LocalRecords : public Records
{
public:
    explicit LocalRecords(const QString &iniPath);

    QString place() const override { return m_counter.path(); }
    Take takeNumber(const QString &series, qint64 last, qint64 *n, QString *why) override;
    bool giveBack(const QString &series, qint64 n) override;
    qint64 nextNumber(const QString &series) override;
    Set setNext(const QString &series, qint64 next, bool rewind, QString *why, qint64 *current) override;
    bool canNumber(const QString &series, QString *why) override;
    qint64 numberOf(const QString &, const QString &) override { return -1; }
    bool record(const BenchRecord &r, QString *why) override;
    bool canRecord(QString *why) override;
    QList<BenchRecord> unrecorded() const override { return m_unlogged; }
    bool history(const HistoryFilter &filter, QList<BenchRecord> *out, QString *why) override;
    // The rows taken are kept beside the list, in LIST.used, under the
    // list's own lock (LIST.lock): every program on the list shares them,
    // whatever its settings folder, on this PC or on another one reaching
    // the list on a share. The file only grows: a line per take (line, hash,
    // who took it, time) and per give-back (the same and "back"), read as
    // far as it was not read yet. A file written whole as an older tool kept
    // it (a line per row taken) reads the same.
    TakeRow takeRow(const QString &list, const QList<ListRow> &rows, const QString &identity, int *line,
                    QString *why) override;
    void giveBackRow(const QString &list, int line) override;
    bool checkList(const QString &list, const QList<ListRow> &rows, int *rowsLeft, QString *why) override;

private:
    // A list's rows taken, as far as its LIST.used was read.
    struct Used {
        TakenRows rows;
        qint64 read = 0;                  // bytes of the file read
        bool cut = false;                 // it ends in a piece of a line (a write cut short)
        quint64 device = 0, inode = 0;    // the file read: another one under the name is read from its start
        QSet<int> again;                  // rows taken again by their unit, not to be given back
    };
    Used &used(const QString &list, const QList<ListRow> &rows, bool *named);
    bool catchUp(const QString &list, Used &u, QString *why);

    UnitCounter m_counter;
    QList<BenchRecord> m_unlogged;
    QHash<QString, Used> m_used;   // by the list's path
};
