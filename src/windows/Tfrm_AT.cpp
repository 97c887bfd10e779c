#include "Tfrm_AT.h"
#include "Catalogue.h"
#include "WindowLook.h"
#include "ui_Tfrm_AT.h"

Tfrm_AT::Tfrm_AT(std::function<void(const QString &)> send, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(new Ui::Tfrm_AT), m_send(std::move(send))
{
    ui->setupUi(this);
    applyWindowLook(this);
    resize(518, 131);
    // Tab moves the focus, as in the information area: a tab character would go to the device.
    ui->mmo1->setTabChangesFocus(true);
    connect(ui->btn_Send, &QPushButton::clicked, this, &Tfrm_AT::btn_SendClick);
    ApplyAtTexts();
}

Tfrm_AT::~Tfrm_AT()
{
    delete ui;
}

void Tfrm_AT::ApplyAtTexts()
{
    setCaption(this, GetText("lang_AT_Title"));
    ui->btn_Send->setText(GetText("lang_AT_Send"));
}

QString Tfrm_AT::memoText() const
{
    // The memo keeps lines apart by LF; the line carries CR LF between them.
    return ui->mmo1->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

void Tfrm_AT::btn_SendClick()
{
    m_send(memoText());
}
