#pragma once
#include "Records.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSaveFile>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QTableView;
class RecordsClient;
class RecordsModel;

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
    // The export's next page, after the key of the last one written.
    void exportPage(const QString &after);
    // The export over (written, cancelled or failed): what is said of it.
    void endExport(const QString &said);

    RecordsClient *m_records;
    RecordsModel *m_model;
    QList<QLineEdit *> m_fields;
    QCheckBox *m_failures;
    QLabel *m_said;
    QTableView *m_table;
    QPushButton *m_newer, *m_older, *m_export;
    std::unique_ptr<QSaveFile> m_exportFile;   // while an export runs
    QPointer<QProgressDialog> m_progress;
    HistoryFilter m_exportFilter;
    qint64 m_exported = 0;
    int m_exportRun = 0;   // answers of an export that ended are dropped
};
