#pragma once
#include "BenchRecord.h"
#include "Records.h"

#include <QAbstractTableModel>
#include <QList>

// The page of attempts Records... shows, newest first: a row per attempt,
// failures tinted (a unit not written in amber), and the look-ups for this
// page and the ones beside it. The records answer the look-ups; the model
// only keeps what they said.
class RecordsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Time, Station, Port, Result, Number, Packet, Identity, List, Why, ColumnCount };
    static constexpr int kPage = 200;   // records a page

    explicit RecordsModel(QObject *parent = nullptr);

    // The look-up of the page at offset of what filter finds: one more than
    // a page, to know whether there is an older one. The rows in sight stay
    // until its answer.
    HistoryFilter ask(const HistoryFilter &filter, int offset);
    HistoryFilter askOlder() { return ask(m_filter, m_offset + kPage); }
    HistoryFilter askNewer() { return ask(m_filter, qMax(0, m_offset - kPage)); }
    // The answer to the look-up asked last; why, when it failed.
    void answer(bool ok, const QList<BenchRecord> &rows, const QString &why = QString());

    // What the page was asked with, every record it finds (not only the page).
    const HistoryFilter &filter() const { return m_filter; }
    int offset() const { return m_offset; }
    bool hasNewer() const { return m_ok && m_offset > 0; }
    bool hasOlder() const { return m_ok && m_more; }
    const QList<BenchRecord> &records() const { return m_rows; }
    // The line above the table: how many, which of them, or why none.
    QString summary() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cell(const BenchRecord &r, int column) const;

    QList<BenchRecord> m_rows;
    HistoryFilter m_filter;
    int m_offset = 0;
    bool m_ok = false, m_more = false;
    QString m_why;
};
