/*
 * Shows the records a page at a time and writes all that a filter finds to a CSV file. The fields
 * become a HistoryFilter, the model turns it into a page look-up, and the records client's answer
 * goes back into the model, from which the buttons and the line above the table are set. An export
 * runs apart from the page: exportPage() asks for a page by key, writes it and calls itself for
 * the next, and success, failure and cancelling all end in endExport(). m_exportFile marks a
 * running export, and m_exportRun tells its answers from those of an ended one.
 */
#include "RecordsDialog.h"
#include "BenchLog.h"
#include "Catalogue.h"
#include "Dialogs.h"
#include "FormParts.h"
#include "IniFile.h"
#include "RecordsClient.h"
#include "RecordsModel.h"
#include "SafeFile.h"
#include "WindowLook.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

RecordsDialog::RecordsDialog(RecordsClient *records, QWidget *parent)
    : QDialog(parent), m_records(records), m_model(new RecordsModel(this))
{
    setObjectName(QStringLiteral("dlg_Records"));
    setWindowTitle(titleOf("lang_Menu_Records"));
    auto *top = new QVBoxLayout(this);
    auto *filters = new QHBoxLayout;
    // readFilter() reads the fields by position, 0 for the number up to 4 for the since date, so a
    // change of order here must be made there too.
    for (const char *key : {"lang_Rec_Number", "lang_Rec_Packet", "lang_Rec_Identity", "lang_Rec_Station", "lang_Rec_Since"}) {
        auto *label = new QLabel(GetText(key), this);
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edt_Filter%1").arg(m_fields.size()));
        label->setBuddy(edit);
        filters->addWidget(label);
        filters->addWidget(edit, 1);
        m_fields << edit;
    }
    // An example is said as one, not shown where a value would be.
    m_fields.last()->setToolTip(GetText("lang_Example").arg(GetText("lang_Rec_SinceExample")));
    m_failures = new QCheckBox(GetText("lang_Rec_FailuresOnly"), this);
    m_failures->setObjectName(QStringLiteral("chk_RecordsFailures"));
    filters->addWidget(m_failures);
    auto *refresh = new QPushButton(GetText("lang_Rec_Refresh"), this);
    refresh->setObjectName(QStringLiteral("btn_RecordsRefresh"));
    refresh->setDefault(true);
    filters->addWidget(refresh);
    top->addLayout(filters);
    auto *example = new QLabel(this);
    example->setObjectName(QStringLiteral("lbl_RecordsExample"));
    showExample(example, GetText("lang_Rec_SinceExample"));
    example->setAlignment(Qt::AlignRight);
    top->addWidget(example);
    m_said = new QLabel(this);
    m_said->setObjectName(QStringLiteral("lbl_RecordsSaid"));
    m_said->setWordWrap(true);
    top->addWidget(m_said);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("tbl_Records"));
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    top->addWidget(m_table, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_newer = buttons->addButton(GetText("lang_Rec_Newer"), QDialogButtonBox::ActionRole);
    m_newer->setObjectName(QStringLiteral("btn_RecordsNewer"));
    m_older = buttons->addButton(GetText("lang_Rec_Older"), QDialogButtonBox::ActionRole);
    m_older->setObjectName(QStringLiteral("btn_RecordsOlder"));
    m_export = buttons->addButton(GetText("lang_Rec_Export"), QDialogButtonBox::ActionRole);
    m_export->setObjectName(QStringLiteral("btn_RecordsExport"));
    // Nothing has been answered yet; lookUp() turns these on by what the model then holds.
    m_newer->setEnabled(false);
    m_older->setEnabled(false);
    m_export->setEnabled(false);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(refresh, &QPushButton::clicked, this, &RecordsDialog::load);
    connect(m_failures, &QCheckBox::toggled, this, &RecordsDialog::load);
    for (QLineEdit *e : m_fields)
        connect(e, &QLineEdit::returnPressed, this, &RecordsDialog::load);
    connect(m_older, &QPushButton::clicked, this, [this] { lookUp(m_model->askOlder()); });
    connect(m_newer, &QPushButton::clicked, this, [this] { lookUp(m_model->askNewer()); });
    connect(m_export, &QPushButton::clicked, this, &RecordsDialog::exportAll);
    load();
    resize(960, 560);
    applyWindowLook(this);
}

// On false, f may be partly filled and must not be used; load() then asks nothing and leaves the
// page as it is.
bool RecordsDialog::readFilter(HistoryFilter *f)
{
    f->number = m_fields.at(0)->text().trimmed();
    f->packet = m_fields.at(1)->text().trimmed();
    f->identity = m_fields.at(2)->text().trimmed();
    f->station = m_fields.at(3)->text().trimmed();
    f->failuresOnly = m_failures->isChecked();
    const QString since = m_fields.at(4)->text().trimmed();
    if (!since.isEmpty()) {
        // Either a date with a time or a bare date will do; a bare one counts from midnight, so
        // 2024-05-01 means 2024-05-01 00:00.
        f->since = QDateTime::fromString(since, Qt::ISODateWithMs);
        if (!f->since.isValid())
            f->since = QDateTime(QDate::fromString(since, Qt::ISODate), QTime(0, 0));
        if (!f->since.isValid()) {
            m_said->setText(GetText("lang_Rec_BadSince").arg(since));
            return false;
        }
    }
    if (!f->number.isEmpty() && !isDecimalDigits(f->number)) {
        m_said->setText(GetText("lang_Rec_BadNumber").arg(f->number));
        return false;
    }
    return true;
}

void RecordsDialog::load()
{
    HistoryFilter f;
    if (readFilter(&f))
        lookUp(m_model->ask(f, 0));
}

// Takes the page that ask(), askOlder() or askNewer() returned, as those have already noted its
// filter and offset in the model.
void RecordsDialog::lookUp(const HistoryFilter &page)
{
    m_said->setText(GetText("lang_Rec_Asking"));
    // Asked on the records' thread: the window goes on meanwhile.
    m_records->history(page, this, [this](bool ok, const QList<BenchRecord> &rows, const QString &why) {
        // The model has to take the answer first: the buttons and the summary below are read from
        // it. A failed look-up empties it, which also turns the three buttons off.
        m_model->answer(ok, rows, why);
        m_newer->setEnabled(m_model->hasNewer());
        m_older->setEnabled(m_model->hasOlder());
        m_export->setEnabled(!m_model->records().isEmpty());
        m_said->setText(m_model->summary());
        if (ok)
            m_table->resizeColumnsToContents();
    });
}

// Every record the look-up finds, not only the page in sight: a page at a
// time from the records' thread, into a temporary file beside the CSV that
// takes its name only once every record is in it. Cancelled or failed, no
// file is left, and the line above the table says so.
void RecordsDialog::exportAll()
{
    // One export at a time, since the file, the filter and the count are shared by all its pages.
    if (m_exportFile)
        return;
    const QString path = askFilePath(this, plainEntryText(GetText("lang_Rec_Export")), GetText("lang_Bench_CsvFilter"),
                                     QStringLiteral("csv"), true);
    if (path.isEmpty())
        return;
    // Kept in a local until it opens, so a failure here leaves no export to end.
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly)) {
        showPlainMessage(this, GetText("lang_Bench_InfoNotSaved") + path + QStringLiteral(": ") + file->errorString());
        return;
    }
    m_exportFile = std::move(file);
    // A copy, so every page is asked with the same filter; the model keeps it without the page's
    // own limit and offset.
    m_exportFilter = m_model->filter();
    m_exported = 0;
    ++m_exportRun;
    // The range 0 to 0 shows a busy bar, as the total is not known beforehand.
    m_progress = new QProgressDialog(GetText("lang_Rec_Exporting").arg(0), GetText("lang_Rec_ExportCancel"), 0, 0, this);
    m_progress->setObjectName(QStringLiteral("dlg_RecordsExport"));
    m_progress->setWindowTitle(plainEntryText(GetText("lang_Rec_Export")));
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(0);
    // The dialog must stay until endExport() takes it away, not close or reset by itself.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    connect(m_progress, &QProgressDialog::canceled, this, [this] { endExport(GetText("lang_Rec_ExportCancelled")); });
    m_progress->show();
    exportPage(QString());
}

void RecordsDialog::exportPage(const QString &after)
{
    // Held by value in the answer below: cancelling raises m_exportRun, so a page asked in run 3
    // no longer matches when the member says 4.
    const int run = m_exportRun;
    m_records->historyPage(m_exportFilter, after, Records::pageSize(), this,
                           [this, run](bool ok, const QList<BenchRecord> &rows, const QString &next, const QString &why) {
        if (run != m_exportRun || !m_exportFile)
            return;   // cancelled meanwhile
        // Copied because endExport() destroys the file object, while the messages after it still
        // need the name.
        const QString path = m_exportFile->fileName();
        auto fail = [this, &path](const QString &whyNot) {
            endExport(GetText("lang_Rec_ExportFailed").arg(path));
            showPlainMessage(this, GetText("lang_Bench_InfoNotSaved") + path + QStringLiteral(": ") + whyNot);
        };
        // The flag is true until a row has been counted, which sets the first page apart from
        // those after it.
        const QByteArray csv = ok ? recordsCsv(rows, m_exported == 0) : QByteArray();
        // A write of fewer bytes than the page has counts as a failure too.
        if (!ok || m_exportFile->write(csv) != csv.size()) {
            fail(ok ? m_exportFile->errorString() : why);
            return;
        }
        m_exported += rows.size();
        if (m_progress)
            m_progress->setLabelText(GetText("lang_Rec_Exporting").arg(m_exported));
        // A key means there is more: the next page is asked from within this answer, and the steps
        // below wait for the page that comes without one.
        if (!next.isEmpty()) {
            exportPage(next);
            return;
        }
        // The file takes its name only once its bytes are on the disk (a
        // commit alone does not sync them), and the name is synced too.
        QString whyNot;
        // Qt's own buffer has to reach the file handle first, or the sync below would miss what is
        // still in it.
        if (!m_exportFile->flush()) {
            fail(m_exportFile->errorString());
            return;
        }
        if (!syncWritten(m_exportFile->handle(), &whyNot)) {
            fail(whyNot);
            return;
        }
        if (!m_exportFile->commit()) {
            fail(m_exportFile->errorString());
            return;
        }
        // The commit is done, so the file object goes now and endExport() finds nothing to cancel.
        m_exportFile.reset();
        if (!syncFolderOf(path, &whyNot)) {
            fail(whyNot);
            return;
        }
        // The path goes in last, so that a "%1" within a file name is not taken for a place to
        // fill.
        endExport(GetText("lang_Rec_Exported").arg(m_exported).arg(path));
    });
}

void RecordsDialog::endExport(const QString &said)
{
    // Raised before anything else, so an answer still on its way finds another run number and is
    // dropped.
    ++m_exportRun;
    if (m_exportFile) {
        // The temporary file goes; the CSV that was there, if any, stays.
        m_exportFile->cancelWriting();
        // After cancelWriting() a commit renames nothing; it discards the temporary file.
        m_exportFile->commit();
        m_exportFile.reset();
    }
    if (m_progress) {
        // The member is cleared and the signals cut first, so hiding the dialog cannot lead back
        // here. It is deleted later because this may be running from its own canceled signal.
        QProgressDialog *p = m_progress;
        m_progress = nullptr;
        p->disconnect(this);
        p->hide();
        p->deleteLater();
    }
    m_said->setText(said);
}
