#include "RecordsUi.h"
#include "BenchLog.h"
#include "Catalogue.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "RecordsClient.h"
#include "ResultText.h"
#include "SafeFile.h"
#include "UnitList.h"
#include "WindowLook.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// An example of what a field takes, as a quiet line under it: not in the
// field, where it would look like a value already set.
QLabel *exampleLine(QWidget *parent, const QString &example, const char *name)
{
    auto *label = new QLabel(GetText("lang_Example").arg(example), parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    QPalette quiet = label->palette();
    quiet.setColor(QPalette::WindowText, quiet.color(QPalette::Disabled, QPalette::WindowText));
    label->setPalette(quiet);
    return label;
}
} // namespace

namespace {
QString titleOf(const char *menuKey)
{
    return plainEntryText(GetText(menuKey));
}
} // namespace

bool editDatabase(QWidget *parent, DatabaseChoice *choice,
                  const std::function<bool(QWidget *, const DatabaseChoice &, QString *)> &tryIt)
{
    QDialog d(parent);
    d.setObjectName(QStringLiteral("dlg_Database"));
    d.setWindowTitle(titleOf("lang_Menu_Database"));
    auto *form = new QFormLayout(&d);
    auto *help = new QLabel(GetText("lang_Db_Help"), &d);
    help->setWordWrap(true);
    auto *url = new QLineEdit(choice->url, &d);
    url->setObjectName(QStringLiteral("edt_DatabaseUrl"));
    url->setMinimumWidth(url->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 52);
    auto *station = new QLineEdit(choice->station, &d);
    station->setObjectName(QStringLiteral("edt_StationName"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    form->addRow(help);
    form->addRow(GetText("lang_Db_Url"), url);
    form->addRow(QString(), exampleLine(&d, QStringLiteral("postgresql://dtu_station@factory-db/factory"), "lbl_DatabaseExample"));
    form->addRow(GetText("lang_Db_Station"), station);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
        const DatabaseChoice c{url->text().trimmed(), station->text().trimmed()};
        QString why;
        if (!c.url.isEmpty() && !tryIt(&d, c, &why)) {
            showPlainMessage(&d, why);
            return;
        }
        *choice = c;
        d.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    return d.exec() == QDialog::Accepted;
}

bool editIdentity(QWidget *parent, BenchOptions *o)
{
    QDialog d(parent);
    d.setObjectName(QStringLiteral("dlg_Identity"));
    d.setWindowTitle(titleOf("lang_Menu_Identity"));
    auto *form = new QFormLayout(&d);
    auto *help = new QLabel(GetText("lang_Id_Help"), &d);
    help->setWordWrap(true);
    auto *query = new QLineEdit(o->identityQuery, &d);
    query->setObjectName(QStringLiteral("edt_IdentityQuery"));
    auto *pattern = new QLineEdit(o->identityPattern, &d);
    pattern->setObjectName(QStringLiteral("edt_IdentityPattern"));
    pattern->setMinimumWidth(pattern->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
    auto *renumber = new QCheckBox(GetText("lang_Id_NewNumber"), &d);
    renumber->setObjectName(QStringLiteral("chk_NewNumber"));
    renumber->setChecked(o->newNumber);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    form->addRow(help);
    form->addRow(GetText("lang_Id_Query"), query);
    form->addRow(QString(), exampleLine(&d, QStringLiteral("AT+CGSN"), "lbl_IdentityExample"));
    form->addRow(GetText("lang_Id_Pattern"), pattern);
    form->addRow(renumber);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
        QString why;
        if (!pattern->text().isEmpty() && !checkIdentityPattern(pattern->text(), &why)) {
            showPlainMessage(&d, GetText("lang_Id_BadPattern").arg(pattern->text(), why));
            return;
        }
        // Any query but the IMEI's needs the pattern its answers are read by.
        if (!checkIdentityRule(query->text(), pattern->text(), &why)) {
            showPlainMessage(&d, GetText("lang_Id_Refused").arg(query->text().trimmed(), why));
            return;
        }
        d.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    if (d.exec() != QDialog::Accepted)
        return false;
    o->identityQuery = query->text().trimmed();
    o->identityPattern = pattern->text();
    o->newNumber = renumber->isChecked();
    return true;
}

void showRecords(QWidget *parent, RecordsClient *records)
{
    constexpr int kPage = 200;   // records a page
    QDialog d(parent);
    d.setObjectName(QStringLiteral("dlg_Records"));
    d.setWindowTitle(titleOf("lang_Menu_Records"));
    auto *top = new QVBoxLayout(&d);
    auto *filters = new QHBoxLayout;
    QList<QLineEdit *> fields;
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
    newer->setEnabled(false);
    older->setEnabled(false);
    exportButton->setEnabled(false);
    top->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);

    QList<BenchRecord> shown;
    HistoryFilter asked;   // what the page shown was asked with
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
            f->since = QDateTime::fromString(since, Qt::ISODateWithMs);
            if (!f->since.isValid())
                f->since = QDateTime(QDate::fromString(since, Qt::ISODate), QTime(0, 0));
            if (!f->since.isValid()) {
                said->setText(GetText("lang_Rec_BadSince").arg(since));
                return false;
            }
        }
        if (!f->number.isEmpty() && !isDecimalDigits(f->number)) {
            said->setText(GetText("lang_Rec_BadNumber").arg(f->number));
            return false;
        }
        return true;
    };
    auto show = [&](const HistoryFilter &f) {
        asked = f;
        // One more than a page: whether there is an older page.
        HistoryFilter page = f;
        page.limit = kPage + 1;
        page.offset = offset;
        said->setText(GetText("lang_Rec_Asking"));
        // Asked on the records' thread: the window goes on meanwhile.
        records->history(page, &d, [&](bool ok, const QList<BenchRecord> &rows, const QString &why) {
            shown = ok ? rows.mid(0, kPage) : QList<BenchRecord>();
            newer->setEnabled(ok && offset > 0);
            older->setEnabled(ok && rows.size() > kPage);
            exportButton->setEnabled(!shown.isEmpty());
            if (!ok) {
                said->setText(GetText("lang_Rec_CannotRead").arg(why));
                table->setRowCount(0);
                return;
            }
            said->setText(shown.isEmpty()                           ? GetText("lang_Rec_None")
                          : shown.size() == 1 && offset == 0        ? GetText("lang_Rec_One")
                                                                    : GetText("lang_Rec_Range").arg(offset + 1).arg(offset + shown.size()));
            table->setRowCount(int(shown.size()));
            for (int i = 0; i < shown.size(); ++i) {
                const BenchRecord &r = shown.at(i);
                const QStringList cells{r.when.toLocalTime().toString(Qt::ISODate), r.station, r.port, verdictText(r),
                                        r.number >= 0 ? QString::number(r.number) + (r.rework ? QStringLiteral(" *") : QString())
                                                      : QString(),
                                        r.unitId, r.identity,
                                        r.listRow > 0 ? r.listName + QLatin1Char(':') + QString::number(r.listRow) : QString(),
                                        reasonText(r)};
                // A failure stands out in its row; a unit not written in amber.
                const bool tinted = !r.passed();
                const bool amber = verdictColour(r) == kBlockedColour;
                const QColor tint = amber ? QColor(0xfd, 0xe7, 0xb0) : QColor(0xf8, 0xd0, 0xd0);
                for (int c = 0; c < cells.size(); ++c) {
                    auto *item = new QTableWidgetItem(cells.at(c));
                    if (tinted)
                        item->setBackground(tint);
                    if (c == 3)
                        item->setForeground(verdictColour(r).darker(amber ? 160 : 110));
                    table->setItem(i, c, item);
                }
            }
            table->resizeColumnsToContents();
        });
    };
    auto load = [&] {
        HistoryFilter f;
        if (!filter(&f))
            return;
        offset = 0;
        show(f);
    };
    QObject::connect(refresh, &QPushButton::clicked, &d, load);
    QObject::connect(failures, &QCheckBox::toggled, &d, load);
    for (QLineEdit *e : fields)
        QObject::connect(e, &QLineEdit::returnPressed, &d, load);
    QObject::connect(older, &QPushButton::clicked, &d, [&] {
        offset += kPage;
        show(asked);
    });
    QObject::connect(newer, &QPushButton::clicked, &d, [&] {
        offset = qMax(0, offset - kPage);
        show(asked);
    });
    // Every record the look-up finds, not only the page in sight.
    QObject::connect(exportButton, &QPushButton::clicked, &d, [&] {
        const QString path = askFilePath(&d, plainEntryText(GetText("lang_Rec_Export")),
                                         GetText("lang_Bench_CsvFilter"), QStringLiteral("csv"), true);
        if (path.isEmpty())
            return;
        records->history(asked, &d, [&d, path](bool ok, const QList<BenchRecord> &rows, const QString &why) {
            QString whyNot = why;
            if (!ok || !replaceFile(path, recordsCsv(rows), &whyNot))
                showPlainMessage(&d, GetText("lang_Bench_InfoNotSaved") + path + QStringLiteral(": ") + whyNot);
        });
    });
    load();
    d.resize(960, 560);
    applyWindowLook(&d);
    d.exec();
}

namespace {
// A path field with its Choose button, for the forms below.
QLineEdit *pathRow(QDialog *d, QFormLayout *form, const QString &label, const QString &text, const QString &filter,
                   const char *name)
{
    auto *path = new QLineEdit(text, d);
    path->setObjectName(QLatin1String(name));
    path->setMinimumWidth(path->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    auto *choose = new QPushButton(GetText("lang_Bench_Choose"), d);
    // The chooser is titled as the field, without its colon.
    const QString title = QString(label).remove(QRegularExpression(QStringLiteral("[:\uFF1A]\\s*$")));
    QObject::connect(choose, &QPushButton::clicked, d, [d, path, title, filter] {
        const QString p = askFilePath(d, title, filter, QString(), false, path->text());
        if (!p.isEmpty())
            path->setText(p);
    });
    auto *row = new QHBoxLayout;
    row->addWidget(path, 1);
    row->addWidget(choose);
    form->addRow(label, row);
    return path;
}
} // namespace

bool editUnitList(QWidget *parent, QString *path, const std::function<bool(const QString &, QString *)> &check)
{
    QDialog d(parent);
    d.setObjectName(QStringLiteral("dlg_UnitList"));
    d.setWindowTitle(titleOf("lang_Menu_UnitList"));
    auto *form = new QFormLayout(&d);
    auto *help = new QLabel(GetText("lang_List_Help"), &d);
    help->setWordWrap(true);
    form->addRow(help);
    QLineEdit *file = pathRow(&d, form, GetText("lang_List_File"), *path, GetText("lang_Bench_CsvFilter"), "edt_UnitList");
    // What the list holds: its rows and the first of them, before it is taken.
    auto *preview = new QLabel(&d);
    preview->setObjectName(QStringLiteral("lbl_ListPreview"));
    preview->setTextFormat(Qt::PlainText);
    preview->setWordWrap(true);
    form->addRow(preview);
    auto showPreview = [&d, file, preview] {
        // The dialog grows (or shrinks) to what the preview says, whole on the screen.
        const auto refit = qScopeGuard([&d] {
            if (!d.isVisible())
                return;   // laid out when it opens
            d.adjustSize();
            keepInScreen(&d);
        });
        const QString p = file->text().trimmed();
        if (p.isEmpty() || !QFileInfo(p).isFile()) {
            preview->clear();
            return;
        }
        QList<UnitListFault> faults;
        const UnitList list = readUnitListFile(p, DeviceSettings(), &faults);
        QStringList lines{GetText(list.rows.size() == 1 ? "lang_List_OneRow" : "lang_List_Rows").arg(list.rows.size())};
        for (int i = 0; i < list.rows.size() && i < 3; ++i) {
            QStringList cells;
            for (int c = 0; c < list.columns.size() && c < list.rows.at(i).cells.size(); ++c)
                if (!list.rows.at(i).cells.at(c).trimmed().isEmpty())
                    cells << list.columns.at(c) + QLatin1Char('=') + list.rows.at(i).cells.at(c);
            lines << GetText("lang_List_RowLine").arg(list.rows.at(i).line).arg(cells.join(QStringLiteral(", ")));
        }
        if (!faults.isEmpty())
            lines << describe(faults.first());
        preview->setText(lines.join(QLatin1Char('\n')));
    };
    // Read once typing pauses: a long list takes a moment to read.
    auto *settle = new QTimer(&d);
    settle->setSingleShot(true);
    settle->setInterval(400);
    QObject::connect(settle, &QTimer::timeout, &d, showPreview);
    QObject::connect(file, &QLineEdit::textChanged, settle, qOverload<>(&QTimer::start));
    showPreview();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
        QString why;
        if (!file->text().trimmed().isEmpty() && !check(file->text().trimmed(), &why)) {
            showPlainMessage(&d, why);
            return;
        }
        d.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    if (d.exec() != QDialog::Accepted)
        return false;
    *path = file->text().trimmed();
    return true;
}

bool editLabels(QWidget *parent, LabelChoice *choice, const std::function<bool(const LabelChoice &, QString *)> &check)
{
    QDialog d(parent);
    d.setObjectName(QStringLiteral("dlg_Labels"));
    d.setWindowTitle(titleOf("lang_Menu_Labels"));
    auto *form = new QFormLayout(&d);
    auto *help = new QLabel(GetText("lang_Label_Help"), &d);
    help->setWordWrap(true);
    form->addRow(help);
    QLineEdit *templ = pathRow(&d, form, GetText("lang_Label_Template"), choice->templatePath,
                               GetText("lang_Label_Filter"), "edt_LabelTemplate");
    auto *pdf = new QLineEdit(choice->pdfSize, &d);
    pdf->setObjectName(QStringLiteral("edt_LabelPdf"));
    form->addRow(GetText("lang_Label_Pdf"), pdf);
    form->addRow(QString(), exampleLine(&d, QStringLiteral("50x30mm"), "lbl_LabelPdfExample"));
    auto *command = new QLineEdit(choice->command, &d);
    command->setObjectName(QStringLiteral("edt_LabelCommand"));
    form->addRow(GetText("lang_Label_Command"), command);
    form->addRow(QString(), exampleLine(&d, QStringLiteral("lp -d LABELS -o raw"), "lbl_LabelCommandExample"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
        const LabelChoice c{templ->text().trimmed(), pdf->text().trimmed(), command->text().trimmed()};
        QString why;
        if (!c.command.isEmpty() && !check(c, &why)) {
            showPlainMessage(&d, why);
            return;
        }
        *choice = c;
        d.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    return d.exec() == QDialog::Accepted;
}
