#pragma once
#include "Records.h"
#include "UnitCounter.h"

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
    // The rows taken are kept beside the list, in LIST.used (a line each:
    // line, hash, identity, time), under the settings folder's lock.
    TakeRow takeRow(const QString &list, const QList<ListRow> &rows, const QString &identity, int *line,
                    QString *why) override;
    void giveBackRow(const QString &list, int line) override;
    bool checkList(const QString &list, const QList<ListRow> &rows, int *rowsLeft, QString *why) override;

private:
    UnitCounter m_counter;
    QList<BenchRecord> m_unlogged;
};
