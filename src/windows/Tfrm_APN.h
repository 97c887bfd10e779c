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
    // shows the refusal of an empty APN.
    Tfrm_APN(std::function<void(const QString &)> setApn, std::function<void(const QString &)> showMessage,
             QWidget *parent = nullptr);
    ~Tfrm_APN() override;

    void ApplyApnTexts();
    void btn_APNClick();

    Ui::Tfrm_APN *ui;

private:
    std::function<void(const QString &)> m_setApn;
    std::function<void(const QString &)> m_showMessage;
};
