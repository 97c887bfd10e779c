#pragma once
#include <QWidget>
#include <functional>

namespace Ui { class Tfrm_AT; }

// The raw command console: whatever the memo holds goes out as it stands.
class Tfrm_AT : public QWidget
{
    Q_OBJECT
public:
    explicit Tfrm_AT(std::function<void(const QString &)> send, QWidget *parent = nullptr);
    ~Tfrm_AT() override;

    void ApplyAtTexts();
    void btn_SendClick();
    // The memo's text with CR LF between lines, as it is sent.
    QString memoText() const;

    Ui::Tfrm_AT *ui;

private:
    std::function<void(const QString &)> m_send;
};
