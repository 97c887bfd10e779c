#pragma once
#include <QDialog>
#include <functional>

namespace Ui { class Tfrm_About; }

class Tfrm_About : public QDialog
{
    Q_OBJECT
public:
    // reportError shows a failure in the error box.
    Tfrm_About(std::function<void(const QString &)> reportError, QWidget *parent = nullptr);
    ~Tfrm_About() override;

    void ApplyAboutTexts();
    void lbl_About_WebsiteClick();

    Ui::Tfrm_About *ui;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_pictureSet = false;   // About.jpg, or the built-in picture once shown
};
