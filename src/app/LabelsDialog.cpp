/*
 * Edits the label settings: the constructor fills the fields from a choice, choice() reads them
 * back, and accept() asks m_check before closing when a command is given.
 */
#include "LabelsDialog.h"
#include "ui_LabelsDialog.h"
#include "Catalogue.h"
#include "Dialogs.h"
#include "FormParts.h"

LabelsDialog::LabelsDialog(const LabelChoice &choice, Check check, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::LabelsDialog>()), m_check(std::move(check))
{
    ui->setupUi(this);
    setWindowTitle(titleOf("lang_Menu_Labels"));
    ui->lbl_LabelsHelp->setText(GetText("lang_Label_Help"));
    ui->lbl_LabelTemplate->setText(GetText("lang_Label_Template"));
    ui->lbl_LabelPdf->setText(GetText("lang_Label_Pdf"));
    ui->lbl_LabelCommand->setText(GetText("lang_Label_Command"));
    showExample(ui->lbl_LabelPdfExample, QStringLiteral("50x30mm"));
    showExample(ui->lbl_LabelCommandExample, QStringLiteral("lp -d LABELS -o raw"));
    ui->edt_LabelTemplate->setText(choice.templatePath);
    makeRoom(ui->edt_LabelTemplate, 48);
    // The button fills the same field that choice() reads, so a chosen file and a typed path are
    // handled alike.
    choosePathWith(this, ui->edt_LabelTemplate, ui->btn_ChooseTemplate, GetText("lang_Label_Template"),
                   GetText("lang_Label_Filter"));
    ui->edt_LabelPdf->setText(choice.pdfSize);
    ui->edt_LabelCommand->setText(choice.command);
}

LabelsDialog::~LabelsDialog() = default;

LabelChoice LabelsDialog::choice() const
{
    // Blanks around a value are dropped, so a command of spaces alone counts as none.
    return {ui->edt_LabelTemplate->text().trimmed(), ui->edt_LabelPdf->text().trimmed(),
            ui->edt_LabelCommand->text().trimmed()};
}

void LabelsDialog::accept()
{
    const LabelChoice c = choice();
    QString why;
    if (!c.command.isEmpty() && !m_check(c, &why)) {
        // The reason comes from m_check; returning here leaves the dialog open with what was
        // typed.
        showPlainMessage(this, why);
        return;
    }
    QDialog::accept();
}
