#pragma once
#include <QDialog>
#include <functional>

namespace Ui { class Tfrm_APN; }

// APN name, account and password joined into "apn[,account[,password]]".
QString buildApnText(const QString &apn, const QString &account, const QString &password);

class Tfrm_APN : public QDialog
{
    Q_OBJECT
public:
    // setApn writes the built text into the panel's APN field; showMessage
    // shows the refusal of an empty APN over the window it is given.
    using MessageFn = std::function<void(QWidget *owner, const QString &text)>;
    Tfrm_APN(std::function<void(const QString &)> setApn, MessageFn showMessage, QWidget *parent = nullptr);
    ~Tfrm_APN() override;

    void ApplyApnTexts();
    void btn_APNClick();

    Ui::Tfrm_APN *ui;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::function<void(const QString &)> m_setApn;
    MessageFn m_showMessage;
};
