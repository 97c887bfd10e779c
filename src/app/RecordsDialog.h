#pragma once
#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class RecordsClient;
class RecordsModel;
struct HistoryFilter;

// Bench -> Records...: the latest attempts of the records, a page at a
// time, filtered as dtu-cli history filters them, and an export of every
// attempt the filter finds to a CSV file.
class RecordsDialog : public QDialog
{
    Q_OBJECT
public:
    RecordsDialog(RecordsClient *records, QWidget *parent = nullptr);

    RecordsModel *model() const { return m_model; }

private:
    // The filter as the fields say; false (and said why) when one is no value.
    bool readFilter(HistoryFilter *f);
    // The first page of what the fields say.
    void load();
    void lookUp(const HistoryFilter &page);
    void exportAll();

    RecordsClient *m_records;
    RecordsModel *m_model;
    QList<QLineEdit *> m_fields;
    QCheckBox *m_failures;
    QLabel *m_said;
    QTableView *m_table;
    QPushButton *m_newer, *m_older, *m_export;
};
