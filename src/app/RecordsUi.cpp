/*
 * Runs the records window as a modal dialog built in a single function, with its state in locals
 * that the lambdas share by reference. load() reads the fields through filter() and starts at
 * offset 0, show() asks for the page at the current offset, and the answer fills the table and
 * sets the buttons. Older and newer move the offset and show the same filter again, while the
 * export asks with that filter but without the page limit. These locals have to live as long as
 * the dialog runs, which exec() at the end sees to.
 */
#include "RecordsUi.h"
#include "BenchLog.h"
#include "Catalogue.h"
#include "Dialogs.h"
#include "FormParts.h"
#include "IniFile.h"
#include "RecordsClient.h"
#include "ResultText.h"
#include "SafeFile.h"
#include "WindowLook.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
QLabel *exampleLine(QWidget *parent, const QString &example, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    showExample(label, example);
    return label;
}
} // namespace

void showRecords(QWidget *parent, RecordsClient *records)
{
    constexpr int kPage = 200;   // records a page
    QDialog d(parent);
    d.setObjectName(QStringLiteral("dlg_Records"));
    d.setWindowTitle(titleOf("lang_Menu_Records"));
    auto *top = new QVBoxLayout(&d);
    auto *filters = new QHBoxLayout;
    QList<QLineEdit *> fields;
    // filter() reads the fields by position, 0 for the number up to 4 for the since date, so the
    // order here and there must agree.
    for (const char *key : {"lang_Rec_Number", "lang_Rec_Packet", "lang_Rec_Identity", "lang_Rec_Station", "lang_Rec_Since"}) {
        auto *label = new QLabel(GetText(key), &d);
        auto *edit = new QLineEdit(&d);
        edit->setObjectName(QStringLiteral("edt_Filter%1").arg(fields.size()));
        label->setBuddy(edit);
        filters->addWidget(label);
        filters->addWidget(edit, 1);
        fields << edit;
    }
    // An example is said as one, not shown where a value would be.
    fields.last()->setToolTip(GetText("lang_Example").arg(GetText("lang_Rec_SinceExample")));
    auto *failures = new QCheckBox(GetText("lang_Rec_FailuresOnly"), &d);
    failures->setObjectName(QStringLiteral("chk_RecordsFailures"));
    filters->addWidget(failures);
    auto *refresh = new QPushButton(GetText("lang_Rec_Refresh"), &d);
    refresh->setObjectName(QStringLiteral("btn_RecordsRefresh"));
    refresh->setDefault(true);
    filters->addWidget(refresh);
    top->addLayout(filters);
    auto *example = exampleLine(&d, GetText("lang_Rec_SinceExample"), "lbl_RecordsExample");
    example->setAlignment(Qt::AlignRight);
    top->addWidget(example);
    auto *said = new QLabel(&d);
    said->setObjectName(QStringLiteral("lbl_RecordsSaid"));
    said->setWordWrap(true);
    top->addWidget(said);
    auto *table = new QTableWidget(&d);
    table->setObjectName(QStringLiteral("tbl_Records"));
    // The cells of each row are built in this same order further down, where the result is also
    // picked out as column 3.
    const QStringList columns{GetText("lang_Rec_Time"),     GetText("lang_Rec_Station"), GetText("lang_Rec_Port"),
                              GetText("lang_Rec_Result"),   GetText("lang_Rec_Number"),  GetText("lang_Rec_Packet"),
                              GetText("lang_Rec_Identity"), GetText("lang_Rec_List"),    GetText("lang_Rec_Why")};
    table->setColumnCount(int(columns.size()));
    table->setHorizontalHeaderLabels(columns);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    top->addWidget(table, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &d);
    auto *newer = buttons->addButton(GetText("lang_Rec_Newer"), QDialogButtonBox::ActionRole);
    newer->setObjectName(QStringLiteral("btn_RecordsNewer"));
    auto *older = buttons->addButton(GetText("lang_Rec_Older"), QDialogButtonBox::ActionRole);
    older->setObjectName(QStringLiteral("btn_RecordsOlder"));
    auto *exportButton = buttons->addButton(GetText("lang_Rec_Export"), QDialogButtonBox::ActionRole);
    exportButton->setObjectName(QStringLiteral("btn_RecordsExport"));
    // Off until an answer says which of them have something to do.
    newer->setEnabled(false);
    older->setEnabled(false);
    exportButton->setEnabled(false);
    top->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);

    // The rows of the last good answer, at most a page; empty after a failure, which also keeps
    // the export off.
    QList<BenchRecord> shown;
    HistoryFilter asked;   // what the page shown was asked with
    // Counted from zero, in records and not pages: the third page starts at 400.
    int offset = 0;
    // The filter as the fields say; false (and said why) when one is no value.
    auto filter = [&](HistoryFilter *f) {
        f->number = fields.at(0)->text().trimmed();
        f->packet = fields.at(1)->text().trimmed();
        f->identity = fields.at(2)->text().trimmed();
        f->station = fields.at(3)->text().trimmed();
        f->failuresOnly = failures->isChecked();
        const QString since = fields.at(4)->text().trimmed();
        if (!since.isEmpty()) {
            // A date with a time or a bare date is taken; a bare one counts from midnight, so
            // 2024-05-01 means 2024-05-01 00:00. An empty field leaves since as it was in f.
            f->since = QDateTime::fromString(since, Qt::ISODateWithMs);
            if (!f->since.isValid())
                f->since = QDateTime(QDate::fromString(since, Qt::ISODate), QTime(0, 0));
            if (!f->since.isValid()) {
                said->setText(GetText("lang_Rec_BadSince").arg(since));
                return false;
            }
        }
        // An empty number passes unchecked; anything else has to be digits throughout, or the
        // look-up is not made.
        if (!f->number.isEmpty() && !isDecimalDigits(f->number)) {
            said->setText(GetText("lang_Rec_BadNumber").arg(f->number));
            return false;
        }
        return true;
    };
    // Callers set offset before they call this, since it is read here and not passed in.
    auto show = [&](const HistoryFilter &f) {
        // Older and newer pass asked itself, and assigning it to itself changes nothing. Limit and
        // offset go into a separate copy below, so asked can serve again for another page or the
        // export.
        asked = f;
        // One more than a page: whether there is an older page.
        HistoryFilter page = f;
        page.limit = kPage + 1;
        page.offset = offset;
        said->setText(GetText("lang_Rec_Asking"));
        // Asked on the records' thread: the window goes on meanwhile.
        records->history(page, &d, [&](bool ok, const QList<BenchRecord> &rows, const QString &why) {
            // Of 201 rows the first 200 are shown, and the one left over only turns the older
            // button on.
            shown = ok ? rows.mid(0, kPage) : QList<BenchRecord>();
            newer->setEnabled(ok && offset > 0);
            older->setEnabled(ok && rows.size() > kPage);
            exportButton->setEnabled(!shown.isEmpty());
            if (!ok) {
                said->setText(GetText("lang_Rec_CannotRead").arg(why));
                // The rows of the page before must not stay under a message that the records
                // cannot be read.
                table->setRowCount(0);
                return;
            }
            // The range counts from one: offset 200 with 37 rows reads 201 and 237. Only a lone
            // record on the first page has its own text; on a later page it reads 201 and 201.
            said->setText(shown.isEmpty()                           ? GetText("lang_Rec_None")
                          : shown.size() == 1 && offset == 0        ? GetText("lang_Rec_One")
                                                                    : GetText("lang_Rec_Range").arg(offset + 1).arg(offset + shown.size()));
            // The rows must exist before setItem() can place anything in them.
            table->setRowCount(int(shown.size()));
            for (int i = 0; i < shown.size(); ++i) {
                const BenchRecord &r = shown.at(i);
                // A number below zero means there is none and leaves its cell empty; a rework
                // number such as 57 reads "57 *". A list row counts only from 1 up, and is written
                // as the list's name, a colon and the row.
                const QStringList cells{r.when.toLocalTime().toString(Qt::ISODate), r.station, r.port, verdictText(r),
                                        r.number >= 0 ? QString::number(r.number) + (r.rework ? QStringLiteral(" *") : QString())
                                                      : QString(),
                                        r.unitId, r.identity,
                                        r.listRow > 0 ? r.listName + QLatin1Char(':') + QString::number(r.listRow) : QString(),
                                        reasonText(r)};
                // A failure stands out in its row; a unit not written in amber.
                const bool tinted = !r.passed();
                // Decides both the row's tint and how much the result's text is darkened; amber
                // text is darkened more, 160 against 110.
                const bool amber = verdictColour(r) == kBlockedColour;
                const QColor tint = amber ? QColor(0xfd, 0xe7, 0xb0) : QColor(0xf8, 0xd0, 0xd0);
                for (int c = 0; c < cells.size(); ++c) {
                    auto *item = new QTableWidgetItem(cells.at(c));
                    if (tinted)
                        item->setBackground(tint);
                    if (c == 3)
                        item->setForeground(verdictColour(r).darker(amber ? 160 : 110));
                    // The table owns the item from here on and deletes the one it replaces.
                    table->setItem(i, c, item);
                }
            }
            table->resizeColumnsToContents();
        });
    };
    auto load = [&] {
        HistoryFilter f;
        // A value that cannot be read leaves the page, the offset and the filter in use as they
        // were; filter() has already said why.
        if (!filter(&f))
            return;
        // A new filter starts from its first page, and this has to come before show(), which reads
        // the offset.
        offset = 0;
        show(f);
    };
    QObject::connect(refresh, &QPushButton::clicked, &d, load);
    QObject::connect(failures, &QCheckBox::toggled, &d, load);
    for (QLineEdit *e : fields)
        QObject::connect(e, &QLineEdit::returnPressed, &d, load);
    QObject::connect(older, &QPushButton::clicked, &d, [&] {
        // Pages on with the filter last shown, not with what the fields say now: text typed but
        // not yet looked up must not change the result halfway through.
        offset += kPage;
        show(asked);
    });
    QObject::connect(newer, &QPushButton::clicked, &d, [&] {
        // Never goes below the first record.
        offset = qMax(0, offset - kPage);
        show(asked);
    });
    // Every record the look-up finds, not only the page in sight.
    QObject::connect(exportButton, &QPushButton::clicked, &d, [&] {
        const QString path = askFilePath(&d, plainEntryText(GetText("lang_Rec_Export")),
                                         GetText("lang_Bench_CsvFilter"), QStringLiteral("csv"), true);
        // No path was chosen, so nothing is asked or written.
        if (path.isEmpty())
            return;
        // asked never got the page's limit or offset, so the look-up is not tied to the page. The
        // path is held by value, because this handler may be over before the answer comes.
        records->history(asked, &d, [&d, path](bool ok, const QList<BenchRecord> &rows, const QString &why) {
            // Starts as the look-up's reason; when that went well, replaceFile() gets the same
            // string for its own, so one message serves both failures.
            QString whyNot = why;
            if (!ok || !replaceFile(path, recordsCsv(rows), &whyNot))
                showPlainMessage(&d, GetText("lang_Bench_InfoNotSaved") + path + QStringLiteral(": ") + whyNot);
        });
    });
    // The first page is asked for before the dialog opens.
    load();
    d.resize(960, 560);
    applyWindowLook(&d);
    // Returns only when the dialog is closed; until then the locals the lambdas refer to stay
    // alive.
    d.exec();
}
