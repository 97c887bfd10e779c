#pragma once
// Starts the whole program (its four windows) on a folder of its own, and
// drives the modal boxes and dialogs it opens.
#include "AppWindows.h"
#include "Catalogue.h"
#include "LangList.h"
#include "Paths.h"
#include "Tfrm_Main.h"
#include "ui_Tfrm_Main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

// Watches for modal windows; each one found goes to the handler (which closes it).
class ModalWatcher : public QObject
{
public:
    explicit ModalWatcher(std::function<void(QWidget *)> handler) : m_handler(std::move(handler))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (QWidget *w = QApplication::activeModalWidget(); w && w->isVisible() && !m_busy) {
                m_busy = true;
                m_handler(w);
                m_busy = false;
            }
        });
        m_timer.start(10);
    }

private:
    std::function<void(QWidget *)> m_handler;
    QTimer m_timer;
    bool m_busy = false;
};

// Records message boxes ("PlainMessageBox", "ErrorBox" or "QuestionBox" and
// the text) and closes them, a question with `answer`; with dialogsToo, also
// records and cancels other dialogs.
class BoxCatcher : public ModalWatcher
{
public:
    explicit BoxCatcher(bool dialogsToo = false)
        : ModalWatcher([this, dialogsToo](QWidget *w) {
              if (auto *box = qobject_cast<QMessageBox *>(w)) {
                  boxes << box->objectName() + QStringLiteral(": ") + box->text();
                  if (box->parentWidget())
                      owners << box->parentWidget()->objectName();
                  box->done(box->objectName() == QLatin1String("QuestionBox") ? answer : QMessageBox::Ok);
              } else if (auto *d = qobject_cast<QDialog *>(w); d && dialogsToo) {
                  boxes << QStringLiteral("Dialog: ") + d->objectName();
                  d->reject();
              }
          })
    {
    }
    QStringList boxes;
    QStringList owners;   // object names of the windows the boxes belong to
    QMessageBox::StandardButton answer = QMessageBox::No;
};

// Answers every file dialog that opens with `name` in `folder`, typed as a
// user types it: into the name field itself (the dialog's selectFile leaves
// that field alone while it has the focus). A dialog is taken only once it
// holds the name: a listing of the folder that arrives late on a busy machine
// may select a file of its own, which the dialog would take instead. One that
// never holds it is cancelled and said in `boxes`, not waited on. Message
// boxes are taken down with their texts in `boxes`; other windows left alone.
class FileAnswers : public ModalWatcher
{
public:
    explicit FileAnswers(const QString &folder)
        : ModalWatcher([this](QWidget *w) {
              if (auto *d = qobject_cast<QFileDialog *>(w))
                  answer(d);
              else if (auto *box = qobject_cast<QMessageBox *>(w)) {
                  boxes << box->text();
                  box->done(QMessageBox::Ok);
              }
          }),
          m_folder(folder)
    {
    }
    QString name;
    QStringList titles;   // each file dialog's, as it opened
    QStringList boxes;

private:
    void answer(QFileDialog *d)
    {
        if (m_dialog != d) {
            m_dialog = d;
            m_tries = 0;
            titles << d->windowTitle();
        }
        if (d->selectedFiles().value(0).startsWith(QDir(m_folder).filePath(name))) {
            // The name as typed, taken as the dialog takes it; none of its own checks run.
            static_cast<QDialog *>(d)->done(QDialog::Accepted);
            return;
        }
        if (++m_tries > 3000) {
            boxes << "the file dialog did not take " + name + ": " + d->selectedFiles().join(", ");
            d->reject();
            return;
        }
        if (QDir(d->directory()) != QDir(m_folder))
            d->setDirectory(m_folder);
        for (QAbstractItemView *view : d->findChildren<QAbstractItemView *>())
            if (view->selectionModel())
                view->selectionModel()->clear();
        if (auto *field = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            field->setText(name);
    }

    QString m_folder;
    QPointer<QFileDialog> m_dialog;   // the one being answered (a new one may take a gone one's address)
    int m_tries = 0;
};

class AppFixture
{
public:
    // files: name beside the program -> content. An empty map starts with nothing there.
    explicit AppFixture(const QMap<QString, QByteArray> &files = {}, bool start = true)
    {
        setFilesFolder(m_dir.path());
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            write(it.key(), it.value());
        if (start)
            this->start();
    }
    ~AppFixture() { destroyWindows(w); }

    // Creates the windows and lets the start-up press of the Open button run.
    void start()
    {
        w = createWindows();
        QCoreApplication::processEvents();
    }
    void write(const QString &name, const QByteArray &content)
    {
        QFile f(m_dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(m_dir.filePath(name));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    Tfrm_Main *main() const { return w.frm_Main; }
    Ui::Tfrm_Main *ui() const { return w.frm_Main->ui; }
    // The information area, one entry per line.
    QStringList info() const
    {
        w.frm_Main->flushInfo();
        const QString t = ui()->mmo_Info->toPlainText();
        return t.isEmpty() ? QStringList() : t.split(QLatin1Char('\n'));
    }
    bool infoContains(const char *key) const { return info().contains(QStringLiteral("  ") + GetText(key)); }
    // Waits, handling events, until the information area shows the key's text.
    bool waitForInfo(const char *key, int ms = 10000) const
    {
        QElapsedTimer t;
        t.start();
        while (!infoContains(key)) {
            if (t.elapsed() > ms) {
                // What the window said instead, for whoever reads the failure.
                for (const QString &line : info())
                    qWarning("info: %s", qPrintable(line));
                return false;
            }
            QTest::qWait(2);
        }
        return true;
    }

    AppWindows w;

private:
    QTemporaryDir m_dir;
};

// An ini that points COM1 at a path, with the language fixed.
inline QByteArray iniWithPort(const QString &path, bool chinese = false, const QByteArray &more = {})
{
    return "[Sys]\r\nLang=" + QByteArray(chinese ? "1" : "0") + "\r\n" + more + "[Ports]\r\nCOM1=" + path.toLocal8Bit()
           + "\r\n";
}
