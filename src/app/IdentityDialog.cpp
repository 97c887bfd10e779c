/*
 * Shows the identity options for editing and writes them back only through store(), which checks
 * nothing itself. The checks sit in accept(), so a caller should store only after the dialog was
 * accepted.
 */
#include "IdentityDialog.h"
#include "ui_IdentityDialog.h"
#include "Bench.h"
#include "Catalogue.h"
#include "Dialogs.h"
#include "FormParts.h"
#include "Identity.h"

IdentityDialog::IdentityDialog(const BenchOptions &o, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::IdentityDialog>())
{
    ui->setupUi(this);
    setWindowTitle(titleOf("lang_Menu_Identity"));
    ui->lbl_IdentityHelp->setText(GetText("lang_Id_Help"));
    ui->lbl_IdentityQuery->setText(GetText("lang_Id_Query"));
    ui->lbl_IdentityPattern->setText(GetText("lang_Id_Pattern"));
    ui->chk_NewNumber->setText(GetText("lang_Id_NewNumber"));
    showExample(ui->lbl_IdentityExample, QStringLiteral("AT+CGSN"));
    ui->edt_IdentityQuery->setText(o.identityQuery);
    ui->edt_IdentityPattern->setText(o.identityPattern);
    makeRoom(ui->edt_IdentityPattern, 36);
    ui->chk_NewNumber->setChecked(o.newNumber);
}

// Defined here because the header only declares Ui::IdentityDialog, and unique_ptr needs the full
// type to delete it.
IdentityDialog::~IdentityDialog() = default;

void IdentityDialog::store(BenchOptions *o) const
{
    o->identityQuery = ui->edt_IdentityQuery->text().trimmed();
    // Kept as typed, unlike the query, since blanks may count in a pattern.
    o->identityPattern = ui->edt_IdentityPattern->text();
    o->newNumber = ui->chk_NewNumber->isChecked();
}

void IdentityDialog::accept()
{
    const QString query = ui->edt_IdentityQuery->text(), pattern = ui->edt_IdentityPattern->text();
    QString why;
    // An empty pattern goes straight to the rule check below, which decides whether the query can
    // do without one.
    if (!pattern.isEmpty() && !checkIdentityPattern(pattern, &why)) {
        showPlainMessage(this, GetText("lang_Id_BadPattern").arg(pattern, why));
        return;
    }
    // Any query but the IMEI's needs the pattern its answers are read by.
    if (!checkIdentityRule(query, pattern, &why)) {
        showPlainMessage(this, GetText("lang_Id_Refused").arg(query.trimmed(), why));
        return;
    }
    QDialog::accept();
}
