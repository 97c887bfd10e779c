/*
 * Fills the form from a given choice and hands the edited one back, letting OK through only when
 * the URL is empty or m_tryIt accepts it.
 */
#include "DatabaseDialog.h"
#include "ui_DatabaseDialog.h"
#include "Catalogue.h"
#include "Dialogs.h"
#include "FormParts.h"

DatabaseDialog::DatabaseDialog(const DatabaseChoice &choice, Trial tryIt, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::DatabaseDialog>()), m_tryIt(std::move(tryIt))
{
    ui->setupUi(this);
    setWindowTitle(titleOf("lang_Menu_Database"));
    ui->lbl_DatabaseHelp->setText(GetText("lang_Db_Help"));
    ui->lbl_DatabaseUrl->setText(GetText("lang_Db_Url"));
    ui->lbl_StationName->setText(GetText("lang_Db_Station"));
    showExample(ui->lbl_DatabaseExample, QStringLiteral("postgresql://dtu_station@factory-db/factory"));
    ui->edt_DatabaseUrl->setText(choice.url);
    makeRoom(ui->edt_DatabaseUrl, 52);
    ui->edt_StationName->setText(choice.station);
}

DatabaseDialog::~DatabaseDialog() = default;

DatabaseChoice DatabaseDialog::choice() const
{
    // Trimmed, so a URL of blanks alone counts as empty and accept() skips the trial.
    return {ui->edt_DatabaseUrl->text().trimmed(), ui->edt_StationName->text().trimmed()};
}

void DatabaseDialog::accept()
{
    const DatabaseChoice c = choice();
    QString why;
    // A refusal returns before QDialog::accept(), so the dialog stays open with its fields as
    // typed.
    if (!c.url.isEmpty() && !m_tryIt(this, c, &why)) {
        showPlainMessage(this, why);
        return;
    }
    QDialog::accept();
}
