/*
 * Lets the user choose a unit list's path and see what the list holds before accepting it. Changes
 * to the path restart a timer, whose timeout reads the list again through showPreview. accept
 * hands the trimmed path to the caller's check, and the dialog closes only when that agrees or the
 * path is empty.
 */
#include "UnitListDialog.h"
#include "ui_UnitListDialog.h"
#include "Catalogue.h"
#include "Dialogs.h"
#include "FormParts.h"
#include "UnitList.h"
#include "WindowLook.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

UnitListDialog::UnitListDialog(const QString &path, Check check, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::UnitListDialog>()), m_check(std::move(check))
{
    ui->setupUi(this);
    setWindowTitle(titleOf("lang_Menu_UnitList"));
    ui->lbl_ListHelp->setText(GetText("lang_List_Help"));
    ui->lbl_ListFile->setText(GetText("lang_List_File"));
    ui->edt_UnitList->setText(path);
    makeRoom(ui->edt_UnitList, 48);
    choosePathWith(this, ui->edt_UnitList, ui->btn_ChooseList, GetText("lang_List_File"), GetText("lang_Bench_CsvFilter"));
    // Read once typing pauses: a long list takes a moment to read.
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(400);
    connect(m_settle, &QTimer::timeout, this, &UnitListDialog::showPreview);
    // Each change starts the 400 ms over: changes at 0, 300 and 600 ms give one reading, at 1000
    // ms.
    connect(ui->edt_UnitList, &QLineEdit::textChanged, m_settle, qOverload<>(&QTimer::start));
    showPreview();
}

// Defined here, where the Ui class is complete, as the unique_ptr needs that to delete it.
UnitListDialog::~UnitListDialog() = default;

QString UnitListDialog::path() const
{
    return ui->edt_UnitList->text().trimmed();
}

// What the list holds: its rows and the first of them, before it is taken.
void UnitListDialog::showPreview()
{
    // The dialog grows (or shrinks) to what the preview says, whole on the screen.
    const auto refit = qScopeGuard([this] {
        if (!isVisible())
            return;   // laid out when it opens
        adjustSize();
        keepInScreen(this);
    });
    QLabel *preview = ui->lbl_ListPreview;
    const QString p = path();
    if (p.isEmpty() || !QFileInfo(p).isFile()) {
        preview->clear();
        return;
    }
    QList<UnitListFault> faults;
    const UnitList list = readUnitListFile(p, DeviceSettings(), &faults);
    QStringList lines{GetText(list.rows.size() == 1 ? "lang_List_OneRow" : "lang_List_Rows").arg(list.rows.size())};
    // At most three rows are shown, without their blank cells: columns A and B over the cells 7
    // and blank give A=7. A row shorter than the header ends at its own last cell.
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
}

void UnitListDialog::accept()
{
    QString why;
    // An empty path means no list and skips the check, so a list can be dropped.
    if (!path().isEmpty() && !m_check(path(), &why)) {
        showPlainMessage(this, why);
        return;
    }
    QDialog::accept();
}
