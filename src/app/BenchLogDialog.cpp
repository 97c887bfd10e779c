/*
 * Asks whether attempts are logged and into which file. The caller runs the dialog and, once it is
 * accepted, reads logOn() and path(), which come straight from the widgets.
 */
#include "BenchLogDialog.h"
#include "ui_BenchLogDialog.h"
#include "BenchLog.h"
#include "Catalogue.h"
#include "Dialogs.h"
#include "FormParts.h"

#include <QFileDialog>

BenchLogDialog::BenchLogDialog(bool on, const QString &path, const QString &title, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::BenchLogDialog>())
{
    ui->setupUi(this);
    setWindowTitle(title);
    ui->chk_BenchLog->setText(GetText("lang_Bench_LogOn"));
    ui->lbl_LogFile->setText(GetText("lang_Bench_LogFile"));
    ui->btn_ChooseLog->setText(GetText("lang_Bench_Choose"));
    ui->chk_BenchLog->setChecked(on);
    ui->edt_LogFile->setText(path);
    makeRoom(ui->edt_LogFile, 48);   // room for a path
    connect(ui->btn_ChooseLog, &QPushButton::clicked, this, &BenchLogDialog::choose);
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares that class.
BenchLogDialog::~BenchLogDialog() = default;

bool BenchLogDialog::logOn() const
{
    return ui->chk_BenchLog->isChecked();
}

QString BenchLogDialog::path() const
{
    return ui->edt_LogFile->text();
}

// A file to append to: it need not exist, and an existing one is no question.
void BenchLogDialog::choose()
{
    QFileDialog f(this, GetText("lang_Bench_LogOn"), path(), GetText("lang_Bench_CsvFilter"));
    f.setObjectName(QStringLiteral("dlg_LogFile"));
    f.setAcceptMode(QFileDialog::AcceptSave);
    f.setFileMode(QFileDialog::AnyFile);
    f.setOption(QFileDialog::DontConfirmOverwrite);
    prepareFileDialog(&f);
    // A cancelled choice leaves the typed path as it was.
    if (f.exec() == QDialog::Accepted && !f.selectedFiles().isEmpty())
        ui->edt_LogFile->setText(f.selectedFiles().first());
}

void BenchLogDialog::accept()
{
    QString why;
    // The path is tested only with the log switched on, so a switched-off log may keep an unusable
    // or empty path. On refusal the return skips QDialog::accept(), and the dialog stays open with
    // its entries.
    if (logOn() && !benchLogWritable(path(), &why)) {
        showPlainMessage(this, GetText("lang_Info_LogFailed").arg(path(), why));
        return;
    }
    QDialog::accept();
}
