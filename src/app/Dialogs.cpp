/*
 * Shows the modal boxes and file dialogs and keeps Qt's own texts in the window's language.
 * Message, error and question boxes all pass through showBox(), which cleans the text with
 * plainText() and blocks until the box closes. askFilePath() does the same for files, after
 * prepareFileDialog() has set the dialog up. The translator that useQtTexts() installs is shared
 * by the whole program.
 */
#include "Dialogs.h"
#include "LanguageFiles.h"
#include "UnwrappedBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>
#include <QTreeView>
#include "Catalogue.h"
#include <QRegularExpression>

QString ApplicationTitle;

QString plainText(const QString &text)
{
    // "[Note]: " and its like, in either language.
    static const QRegularExpression prefix(QStringLiteral("^\\[[^\\]\\r\\n]{1,12}\\][:\\x{FF1A}] *"));
    // A colon followed by another, a part between them empty ("：:", ": :");
    // "::" alone is left, as in an IPv6 address.
    static const QRegularExpression doubled(QStringLiteral("\\x{FF1A} *[:\\x{FF1A}] *|: +:"));
    QString out = text;
    out.remove(prefix);
    // The first colon of a pair stays: "Port: : COM3" becomes "Port: COM3". Searching on from one
    // past it moves the loop forward each time, so it ends.
    for (QRegularExpressionMatch m = doubled.match(out); m.hasMatch(); m = doubled.match(out, m.capturedStart() + 1))
        out.replace(m.capturedStart(), m.capturedLength(), out.at(m.capturedStart()));
    return out;
}

QString errorBoxText(const QString &message)
{
    // "COM3" becomes "COM3.", while "Done." and "Done!" stay as they are. The empty test must come
    // first, because back() needs a character.
    if (!message.isEmpty() && message.back().unicode() > '.')
        return message + QLatin1Char('.');
    return message;
}

namespace {
int showBox(QWidget *parent, QMessageBox::Icon icon, const QString &text, const char *name,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    UnwrappedBox box(icon, ApplicationTitle, plainText(text), buttons, parent);
    // Keeps a message holding "<" or "&" from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QLatin1String(name));
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    box.fit();
    return box.exec();
}
} // namespace

QLocale languageLocale(bool chinese)
{
    if (chinese)
        return QLocale(QLocale::Chinese, QLocale::China);
    const QLocale system = QLocale::system();
    // A British English system keeps its own formats; a German one gets those of the United
    // States.
    return system.language() == QLocale::English ? system : QLocale(QLocale::English, QLocale::UnitedStates);
}


void prepareFileDialog(QFileDialog *dialog)
{
    // The system's own dialog would speak the system's language.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    auto *list = new LanguageFiles(dialog);
    dialog->setProxyModel(list);
    // Room for the list's columns, each as wide as what it says in this folder.
    dialog->resize(dialog->sizeHint().expandedTo(QSize(760, 460)));
    // setProxyModel() has given the proxy its source by now, so this must stay below it.
    if (auto *files = qobject_cast<QFileSystemModel *>(list->sourceModel()))
        QObject::connect(files, &QFileSystemModel::directoryLoaded, dialog, [dialog] {
            // Waits for the event loop, so that the view can take in the loaded folder before its
            // columns are measured. Column 0, the name, is left alone.
            QTimer::singleShot(0, dialog, [dialog] {
                if (auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView")))
                    for (int column = 1; column <= 3; ++column)
                        view->resizeColumnToContents(column);
            });
        });
}

QString askFilePath(QWidget *parent, const QString &title, const QString &filter, const QString &suffix, bool save,
                    const QString &start)
{
    QFileDialog d(parent, title, start, filter);
    d.setObjectName(save ? QStringLiteral("dlg_SaveFile") : QStringLiteral("dlg_OpenFile"));
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    d.setDefaultSuffix(suffix);
    prepareFileDialog(&d);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return QString();
    return d.selectedFiles().first();
}

void useQtTexts(bool chinese)
{
    // Numbers, sizes and dates (and the kinds of files) Qt writes follow the language too.
    QLocale::setDefault(languageLocale(chinese));
    static QTranslator *qtTexts = nullptr;
    // The previous translator goes first, so repeated calls never stack two. English needs none,
    // as Qt's built-in texts are English.
    if (qtTexts) {
        QCoreApplication::removeTranslator(qtTexts);
        delete qtTexts;
        qtTexts = nullptr;
    }
    if (!chinese)
        return;
    auto *t = new QTranslator;
    if (t->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t);
        // Kept past this call because Qt does not own an installed translator. One that fails to
        // load is deleted, and Qt's texts stay English.
        qtTexts = t;
    } else {
        delete t;
    }
}

void showPlainMessage(QWidget *parent, const QString &text)
{
    showBox(parent, QMessageBox::NoIcon, text, "PlainMessageBox");
}

void showErrorBox(QWidget *parent, const QString &message)
{
    showBox(parent, QMessageBox::Critical, errorBoxText(message), "ErrorBox");
}

bool askYesNo(QWidget *parent, const QString &text)
{
    // Closing the box without a choice counts as No, since only Yes compares equal.
    return showBox(parent, QMessageBox::Question, text, "QuestionBox", QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No)
           == QMessageBox::Yes;
}
