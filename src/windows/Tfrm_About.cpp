/*
 * Shows the version, translated texts and a picture in a dialog of fixed size. The constructor
 * tries About.jpg beside the program; if that is absent or cannot be read, m_pictureSet stays
 * false and the first showEvent loads the built-in picture instead. A click on the website label
 * passes the label's current text to OpenLink, so the translated text doubles as the address.
 */
#include "Tfrm_About.h"
#include "Catalogue.h"
#include "WindowLook.h"
#include "ClickFilter.h"
#include "Paths.h"
#include "Version.h"
#include "ui_Tfrm_About.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

// Q_INIT_RESOURCE declares a function at the place of use, so this helper has to stay outside any
// namespace.
static void initAboutResources()
{
    // The picture lives in a static library: register it explicitly.
    Q_INIT_RESOURCE(about);
}

// reportError is called only during construction and is not stored, so it need not outlive this
// call.
Tfrm_About::Tfrm_About(std::function<void(const QString &)> reportError, QWidget *parent)
    : QDialog(parent), ui(new Ui::Tfrm_About)
{
    initAboutResources();
    ui->setupUi(this);
    applyWindowLook(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(466, 235);
    connect(ui->btn_About_Yes, &QPushButton::clicked, this, &QDialog::accept);
    installClickHandler(ui->lbl_About_Website, [this] { lbl_About_WebsiteClick(); });

    ui->lbl_version->setText(QStringLiteral(" V") + GetVersionText());
    const QString picture = fileBesideProgram(QStringLiteral("About.jpg"));
    if (QFileInfo::exists(picture)) {
        QImageReader reader(picture, "jpeg");
        const QImage image = reader.read();
        // A null image means the read failed; the flag is left false so that showEvent still
        // supplies a picture.
        if (image.isNull()) {
            reportError(QStringLiteral("%1: %2").arg(picture, reader.errorString()));
        } else {
            ui->img_About->setPixmap(QPixmap::fromImage(image));
            ui->img_About->resize(image.size());
            m_pictureSet = true;
        }
    }
    // The texts are applied even after a bad picture.
    ApplyAboutTexts();
}

// The built-in picture is decoded when the window is first shown: the JPEG
// decoder is no part of the main window's start.
void Tfrm_About::showEvent(QShowEvent *event)
{
    // The flag keeps a loaded About.jpg from being replaced and spares later shows a second
    // decoding.
    if (!m_pictureSet) {
        ui->img_About->setPixmap(QPixmap(QStringLiteral(":/about/about.jpg")));
        m_pictureSet = true;
    }
    QDialog::showEvent(event);
}

Tfrm_About::~Tfrm_About()
{
    delete ui;
}

void Tfrm_About::ApplyAboutTexts()
{
    setCaption(this, GetText("lang_About_Title"));
    ui->lbl_System_Title->setText(GetText("lang_System_Title"));
    ui->lbl_About_version->setText(GetText("lang_About_Version"));
    ui->btn_About_Yes->setText(GetText("lang_About_Yes"));
    ui->lbl_Aboutl_Description->setText(GetText("lang_About_Description"));
    ui->lbl_About_Contact->setText(GetText("lang_About_Contact"));
    ui->lbl_About_Website->setText(GetText("lang_About_Website"));
    ui->lbl_About_Tel->setText(GetText("lang_About_Tel"));
    ui->lbl_About_Email->setText(GetText("lang_About_Email"));
}

void Tfrm_About::lbl_About_WebsiteClick()
{
    OpenLink(this, ui->lbl_About_Website->text());
}
