/*
 * Lets the user set the numbering switch, the pattern and the next number, and shows at once which
 * packet they give. A change to any of the three runs preview(), which parses the number, builds
 * the packet and from that sets both the example line and the OK button. The getters read the
 * widgets themselves, so no second copy can go stale; the next number comes back as unparsed text.
 */
#include "NumberingDialog.h"
#include "ui_NumberingDialog.h"
#include "Catalogue.h"
#include "Numbering.h"
#include "UnitCounter.h"

#include <QPushButton>
#include <QRegularExpressionValidator>

NumberingDialog::NumberingDialog(bool numbering, const QString &pattern, qint64 next, const QString &source,
                                 QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::NumberingDialog>())
{
    ui->setupUi(this);
    ui->chk_Numbering->setText(GetText("lang_Bench_NumberingOn"));
    ui->lbl_Pattern->setText(GetText("lang_Bench_Pattern"));
    ui->lbl_NextNumber->setText(GetText("lang_Bench_NextNumber"));
    ui->lbl_NumberingPacket->setText(GetText("lang_Bench_Example"));
    ui->lbl_NumbersSource->setText(source);
    ui->chk_Numbering->setChecked(numbering);
    ui->edt_Pattern->setText(pattern);
    ui->edt_NextNumber->setText(QString::number(next));
    // Up to fifteen digits.
    ui->edt_NextNumber->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,15}")), ui->edt_NextNumber));
    // Wide enough from the start for the longest thing it may say: the dialog keeps its size.
    const QFontMetrics fm(ui->lbl_NumberingExample->font());
    ui->lbl_NumberingExample->setMinimumWidth(qMax(fm.horizontalAdvance(GetText("lang_Bench_PatternHelp")),
                                                   fm.horizontalAdvance(GetText("lang_Bench_PatternWidth"))));
    connect(ui->edt_Pattern, &QLineEdit::textChanged, this, &NumberingDialog::preview);
    connect(ui->edt_NextNumber, &QLineEdit::textChanged, this, &NumberingDialog::preview);
    connect(ui->chk_Numbering, &QCheckBox::toggled, this, &NumberingDialog::preview);
    // The fields were filled before the signals were connected, so the first example and the state
    // of OK have to be set here.
    preview();
}

NumberingDialog::~NumberingDialog() = default;

bool NumberingDialog::numbering() const
{
    return ui->chk_Numbering->isChecked();
}

QString NumberingDialog::pattern() const
{
    return ui->edt_Pattern->text();
}

QString NumberingDialog::nextNumber() const
{
    return ui->edt_NextNumber->text();
}

void NumberingDialog::preview()
{
    qint64 n = -1;
    const bool number = parseNextNumber(nextNumber(), &n);
    // An empty id covers both cases, a number that does not parse and a pattern that makes no
    // packet.
    const QString id = number ? unitId(pattern(), n) : QString();
    const PatternProblem problem = patternProblem(pattern());
    // A packet goes before any message; without one, a bad width has its own text and everything
    // else gets the general help.
    ui->lbl_NumberingExample->setText(!id.isEmpty() ? id
                                      : problem == PatternProblem::BadWidth ? GetText("lang_Bench_PatternWidth")
                                                                             : GetText("lang_Bench_PatternHelp"));
    // Numbering switched off needs no valid pattern.
    ui->buttons->button(QDialogButtonBox::Ok)->setEnabled(number && (!numbering() || !id.isEmpty()));
}
