/*
 * Turns the three typed fields into one comma-separated text and hands it to a callback. A press
 * of the button either refuses an APN made only of spaces, leaving the dialog open for another
 * try, or passes on the text from buildApnText and then closes with accept. ApplyApnTexts sets
 * every visible text and needs the widgets that setupUi creates.
 */
#include "Tfrm_APN.h"
#include "Catalogue.h"
#include "WindowLook.h"
#include "ui_Tfrm_APN.h"

QString buildApnText(const QString &apn, const QString &account, const QString &password)
{
    auto clean = [](QString s) { return s.remove(QLatin1Char(' ')); };
    QString out = clean(apn);
    const QString acc = clean(account);
    // The password counts only behind an account, because a field is known by its position: "cm
    // net" with no account and password "x" gives "cmnet".
    if (!acc.isEmpty()) {
        out += QLatin1Char(',') + acc;
        const QString pwd = clean(password);
        if (!pwd.isEmpty())
            out += QLatin1Char(',') + pwd;
    }
    return out;
}

Tfrm_APN::Tfrm_APN(std::function<void(const QString &)> setApn, MessageFn showMessage, QWidget *parent)
    : QDialog(parent), ui(new Ui::Tfrm_APN), m_setApn(std::move(setApn)), m_showMessage(std::move(showMessage))
{
    ui->setupUi(this);
    applyWindowLook(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(270, 220);
    connect(ui->btn_APN, &QPushButton::clicked, this, &Tfrm_APN::btn_APNClick);
    ApplyApnTexts();
}

Tfrm_APN::~Tfrm_APN()
{
    delete ui;
}

void Tfrm_APN::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Typing starts at the first tab stop.
    ui->lbledt_account->setFocus(Qt::OtherFocusReason);
}

void Tfrm_APN::ApplyApnTexts()
{
    setCaption(this, GetText("lang_APN_Title"));
    ui->lbledt_APN_Label->setText(GetText("lang_APN_APN"));
    ui->lbledt_account_Label->setText(GetText("lang_APN_Account"));
    ui->lbledt_password_Label->setText(GetText("lang_APN_Password"));
    ui->btn_APN->setText(GetText("lang_APN_OK"));
}

void Tfrm_APN::btn_APNClick()
{
    // The spaces are removed from a copy, so a refused entry stays in the field as typed.
    QString apn = ui->lbledt_APN->text();
    if (apn.remove(QLatin1Char(' ')).isEmpty()) {
        m_showMessage(this, GetText("lang_APN_APNEmpty"));
        return;
    }
    m_setApn(buildApnText(ui->lbledt_APN->text(), ui->lbledt_account->text(), ui->lbledt_password->text()));
    accept();
}
