/*
 * Holds one page of records and shows it as a flat, read-only table. ask() notes the filter and
 * offset and returns the look-up to send; the caller sends it and hands the result to answer(),
 * which replaces the rows. The summary and the older and newer flags combine the offset noted by
 * ask() with the outcome kept by answer().
 */
#include "RecordsModel.h"
#include "Catalogue.h"
#include "ResultText.h"

#include <QBrush>

RecordsModel::RecordsModel(QObject *parent) : QAbstractTableModel(parent) {}

HistoryFilter RecordsModel::ask(const HistoryFilter &filter, int offset)
{
    m_filter = filter;
    m_offset = offset;
    // Limit and offset go into the copy only, so m_filter stays fit for other pages and for the
    // export. At offset 200 the look-up asks for 201 records from 200 on.
    HistoryFilter page = filter;
    page.limit = kPage + 1;
    page.offset = offset;
    return page;
}

void RecordsModel::answer(bool ok, const QList<BenchRecord> &rows, const QString &why)
{
    beginResetModel();
    m_ok = ok;
    // 201 rows mean an older page exists, and the last of them is cut off; 200 or fewer mean this
    // is the last page.
    m_more = ok && rows.size() > kPage;
    m_rows = ok ? rows.mid(0, kPage) : QList<BenchRecord>();
    m_why = why;
    endResetModel();
}

QString RecordsModel::summary() const
{
    if (!m_ok)
        return GetText("lang_Rec_CannotRead").arg(m_why);
    if (m_rows.isEmpty())
        return GetText("lang_Rec_None");
    if (m_rows.size() == 1 && m_offset == 0)
        return GetText("lang_Rec_One");
    // Counted from one: offset 200 with 37 rows reads 201 and 237. A single record on a later page
    // comes here too, as 201 and 201.
    return GetText("lang_Rec_Range").arg(m_offset + 1).arg(m_offset + m_rows.size());
}

int RecordsModel::rowCount(const QModelIndex &parent) const
{
    // A row has no children, so a valid parent counts none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RecordsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString RecordsModel::cell(const BenchRecord &r, int column) const
{
    switch (column) {
    case Time: return r.when.toLocalTime().toString(Qt::ISODate);
    case Station: return r.station;
    case Port: return r.port;
    case Result: return verdictText(r);
    // A number the unit had before (re-work) is starred.
    case Number: return r.number >= 0 ? QString::number(r.number) + (r.rework ? QStringLiteral(" *") : QString()) : QString();
    case Packet: return r.unitId;
    case Identity: return r.identity;
    case List: return r.listRow > 0 ? r.listName + QLatin1Char(':') + QString::number(r.listRow) : QString();
    case Why: return reasonText(r);
    }
    return QString();
}

QVariant RecordsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const BenchRecord &r = m_rows.at(index.row());
    const bool amber = verdictColour(r) == kBlockedColour;
    switch (role) {
    case Qt::DisplayRole: return cell(r, index.column());
    // A failure stands out in its row; a unit not written in amber.
    case Qt::BackgroundRole:
        if (r.passed())
            return QVariant();
        return QBrush(amber ? QColor(0xfd, 0xe7, 0xb0) : QColor(0xf8, 0xd0, 0xd0));
    case Qt::ForegroundRole:
        if (index.column() != Result)
            return QVariant();
        return QBrush(verdictColour(r).darker(amber ? 160 : 110));
    }
    return QVariant();
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // In the order of Column, which indexes this array.
    static const char *const names[ColumnCount] = {"lang_Rec_Time",   "lang_Rec_Station",  "lang_Rec_Port",
                                                   "lang_Rec_Result", "lang_Rec_Number",   "lang_Rec_Packet",
                                                   "lang_Rec_Identity", "lang_Rec_List", "lang_Rec_Why"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return GetText(names[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}
