#include "Dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>
#include <QTreeView>
#include <QIdentityProxyModel>
#include "Catalogue.h"
#include <QRegularExpression>
#include "WindowLook.h"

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
    for (QRegularExpressionMatch m = doubled.match(out); m.hasMatch(); m = doubled.match(out, m.capturedStart() + 1))
        out.replace(m.capturedStart(), m.capturedLength(), out.at(m.capturedStart()));
    return out;
}

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > '.')
        return message + QLatin1Char('.');
    return message;
}

namespace {
// A message box that keeps its lines whole (the help texts hold commands
// that must be read, and copied, as one line each) unless a line is too long
// for the screen, where it wraps at the screen's edge; wide enough for its
// whole title beside the title bar's buttons; centred on the screen. Its size
// and place are settled before it is shown: a window manager places a window
// when it maps it, and a second placement after that races with its own.
class UnwrappedBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

    void fit()
    {
        auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (!label || m_fitting)
            return;
        m_fitting = true;
        ensurePolished();
        label->setWordWrap(false);
        label->setMinimumWidth(0);
        label->setMaximumWidth(QWIDGETSIZE_MAX);
        layout()->activate();
        const QSize natural = layout()->totalMinimumSize();
        QSize size(qMax(natural.width(), titleRoom()), natural.height());
        const QRect room = (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
        const QMargins frame = frameMargins(this);
        const int widest = room.width() - frame.left() - frame.right() - kScreenMargin;
        if (size.width() > widest) {
            // Too long for the screen: the lines wrap at its edge, and the box
            // is as high as the wrapped lines need.
            const int others = natural.width() - label->minimumSizeHint().width();
            label->setWordWrap(true);
            label->setFixedWidth(qMax(100, widest - others));
            layout()->invalidate();
            layout()->activate();
            size = QSize(widest, qMax(layout()->totalMinimumSize().height(), layout()->totalHeightForWidth(widest)));
        }
        size = size.boundedTo(room.size().shrunkBy(frame));
        if (size != this->size() || minimumSize() != maximumSize())
            setFixedSize(size);
        centerOnScreen(this);
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
        m_fitting = false;
    }

protected:
    // The box sizes itself when shown and on every layout request (its text
    // wrapped at a width of its own): each time this size is put back, before
    // the window system sees the other.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            const bool done = QDialog::event(event);
            fit();
            return done;
        }
        const bool done = QMessageBox::event(event);
        if (event->type() == QEvent::Show)
            fit();
        return done;
    }

private:
    // The title bar's font is the window manager's, usually bold and larger
    // than the program's: room for the title in such a font, and the buttons.
    int titleRoom() const
    {
        QFont f = QApplication::font();
        f.setPixelSize(qMax(14, QFontInfo(f).pixelSize() * 13 / 10));
        f.setBold(true);
        return QFontMetrics(f).horizontalAdvance(windowTitle()) + kTitleButtons;
    }

    static constexpr int kTitleButtons = 150;   // the frame's buttons, icon and margins
    static constexpr int kScreenMargin = 40;
    bool m_fitting = false;
};

int showBox(QWidget *parent, QMessageBox::Icon icon, const QString &text, const char *name,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    UnwrappedBox box(icon, ApplicationTitle, plainText(text), buttons, parent);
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
    return system.language() == QLocale::English ? system : QLocale(QLocale::English, QLocale::UnitedStates);
}

namespace {
// The file list's sizes, kinds and dates in the window's language: the
// list itself writes them as the system's locale has them.
class LanguageFiles : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex at = mapToSource(index);
        const QLocale locale;
        switch (index.column()) {
        case 1:
            if (!files->isDir(at))
                return locale.formattedDataSize(files->size(at));
            break;
        case 2:
            if (files->isDir(at))
                return GetText("lang_File_Folder");
            break;
        case 3: return locale.toString(files->lastModified(at), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }
};
} // namespace

void prepareFileDialog(QFileDialog *dialog)
{
    // The system's own dialog would speak the system's language.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    auto *list = new LanguageFiles(dialog);
    dialog->setProxyModel(list);
    // Room for the list's columns, each as wide as what it says in this folder.
    dialog->resize(dialog->sizeHint().expandedTo(QSize(760, 460)));
    if (auto *files = qobject_cast<QFileSystemModel *>(list->sourceModel()))
        QObject::connect(files, &QFileSystemModel::directoryLoaded, dialog, [dialog] {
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
    return showBox(parent, QMessageBox::Question, text, "QuestionBox", QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No)
           == QMessageBox::Yes;
}
