/*
 * Turns one unit's fields into label bytes, by filling a byte template or by drawing a one-page
 * PDF with a QR code, and feeds such bytes to a shell command. The template check and the fill
 * share expand(), each with a callback that resolves names, so both judge a template by the same
 * rules. makeLabel() picks between template and PDF by whether the PDF size is valid. LabelPrinter
 * holds one process at a time: print() starts it, and its end or its failure to start leads to
 * done(), which frees the slot before it emits finished(). The QR library is loaded once and
 * shared by all callers.
 */
#include "Label.h"
#include "Catalogue.h"
#include "DeviceText.h"
#include "HexCodec.h"
#include "OnDemandLibrary.h"
#include "SafeFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include <QBuffer>
#include <QLibrary>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <qrencode.h>
#include <signal.h>

namespace {

// libqrencode, loaded when a PDF label is first wanted rather than linked:
// only PDF labels use it. Its header gives the types.
struct QrLib {
    decltype(&::QRcode_encodeData) encodeData = nullptr;
    decltype(&::QRcode_free) free = nullptr;
};

// Loaded once whichever thread asks first; null with why when it cannot be.
const QrLib *qrLib(QString *why)
{
    static std::once_flag once;
    static QrLib lib;
    static OnDemandLibrary loaded;
    // A failed load is not tried again: later callers find the same null pointers and build their
    // reason from what `loaded` kept.
    std::call_once(once, [] {
        loaded = loadOnDemand("DTU_LIBQRENCODE", QStringLiteral("qrencode"), 4);
        if (!loaded.library)
            return;
        lib.encodeData = reinterpret_cast<decltype(lib.encodeData)>(loaded.library->resolve("QRcode_encodeData"));
        lib.free = reinterpret_cast<decltype(lib.free)>(loaded.library->resolve("QRcode_free"));
    });
    // Both functions are needed, since a code the library allocates must go back through its own
    // free.
    if (lib.encodeData && lib.free)
        return &lib;
    // Three cases: the file is absent, it is there but does not load, or it loads but lacks a
    // function. When both functions are lacking, QRcode_encodeData is the one named.
    if (why)
        *why = !loaded.library && loaded.absent ? GetText("lang_Label_NoQrencode").arg(loaded.file)
               : !loaded.library              ? GetText("lang_Why_LibraryUnusable").arg(loaded.file, loaded.error)
                                              : GetText("lang_Why_LibraryLacks")
                                                    .arg(loaded.file, QLatin1String(lib.encodeData ? "QRcode_free"
                                                                                                   : "QRcode_encodeData"));
    return nullptr;
}

// fillLabel() uses a name's index here to pick the field, so this order and that of its `named`
// array must change together.
const QList<QByteArray> kNames = {"number", "packet", "identity", "time", "port", "station"};
const QByteArray kColumn = "col:";

// Walks a template: literal bytes and doubled braces to *out, each
// placeholder's name to `value`, which gives its bytes or an error. False
// with *error ("line 3: ...") at the first fault.
bool expand(const QByteArray &templ, const std::function<bool(const QByteArray &, QByteArray *, QString *)> &value,
            QByteArray *out, QString *error)
{
    int line = 1;
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(line).arg(why);
        return false;
    };
    for (qsizetype i = 0; i < templ.size(); ++i) {
        const char c = templ.at(i);
        // At the last byte `next` is a zero byte, so a brace there cannot pass for a doubled one.
        const char next = i + 1 < templ.size() ? templ.at(i + 1) : '\0';
        // CR LF counts once, at its LF; a CR alone counts as a line end too.
        if (c == '\n' || (c == '\r' && next != '\n'))
            ++line;
        // Doubled braces are tested first, from the left: "{{{number}}}" with number 7 gives "{",
        // then the placeholder's 7, then "}", hence "{7}".
        if ((c == '{' || c == '}') && next == c) {
            *out += c;
            ++i;
        } else if (c == '}') {
            return fail(QStringLiteral("a } alone (}} stands for a brace)"));
        } else if (c == '{') {
            qsizetype end = i + 1;
            // Stopping at a line end as well as at a brace keeps an unclosed { from swallowing
            // later lines, and the fault is told at the line where it opened.
            while (end < templ.size() && !QByteArray("{}\r\n").contains(templ.at(end)))
                ++end;
            if (end >= templ.size() || templ.at(end) != '}')
                return fail(QStringLiteral("a { that opens no placeholder ({{ stands for a brace)"));
            const QByteArray name = templ.mid(i + 1, end - i - 1);
            QByteArray bytes;
            QString why;
            if (!value(name, &bytes, &why))
                return fail(why);
            *out += bytes;
            // The loop's own step then passes the closing brace. The value just added is not
            // scanned, so braces in a unit's data come out as they are.
            i = end;
        } else {
            *out += c;
        }
    }
    return true;
}

QString notAPlaceholder(const QByteArray &name)
{
    return GetText("lang_Label_NotPlaceholder").arg(QString::fromUtf8(name.left(40)));
}

// `found` tells a column whose value is empty from one that does not exist. The keys are compared
// one by one because the hash itself would match case.
QString findColumn(const QHash<QString, QString> &columns, const QString &name, bool *found)
{
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            *found = true;
            return it.value();
        }
    *found = false;
    return QString();
}

} // namespace

// The callback leaves the bytes empty and answers just whether the name is known; what expand()
// gathers in `out` is dropped.
bool checkLabelTemplate(const QByteArray &templ, const QStringList &columns, QString *error)
{
    QByteArray out;
    return expand(
        templ,
        [&](const QByteArray &name, QByteArray *, QString *why) {
            if (name.startsWith(kColumn)) {
                const QString column = QString::fromUtf8(name.mid(kColumn.size()));
                if (columns.contains(column, Qt::CaseInsensitive))
                    return true;
                *why = QStringLiteral("the unit list has no column %1").arg(column);
                return false;
            }
            if (kNames.contains(name))
                return true;
            *why = notAPlaceholder(name);
            return false;
        },
        &out, error);
}

QByteArray fillLabel(const QByteArray &templ, const LabelFields &fields, QString *error)
{
    // In the order of kNames, which gives the index used below.
    const QString *named[] = {&fields.number, &fields.packet, &fields.identity, &fields.time, &fields.port, &fields.station};
    QByteArray out;
    const bool ok = expand(
        templ,
        [&](const QByteArray &name, QByteArray *bytes, QString *why) {
            if (name.startsWith(kColumn)) {
                const QString column = QString::fromUtf8(name.mid(kColumn.size()));
                bool found = false;
                *bytes = deviceBytes(findColumn(fields.columns, column, &found));
                if (!found)
                    *why = QStringLiteral("the unit list has no column %1").arg(column);
                return found;
            }
            // An exact match: {Number} is refused, although the NAME in {col:NAME} may be in any
            // case.
            const qsizetype k = kNames.indexOf(name);
            if (k < 0) {
                *why = notAPlaceholder(name);
                return false;
            }
            *bytes = deviceBytes(*named[k]);
            return true;
        },
        &out, error);
    // On a fault `out` may hold the label up to that point, so it is dropped rather than returned.
    return ok ? out : QByteArray();
}

bool parseLabelSize(const QString &text, QSizeF *mm, QString *error)
{
    // One to four digits a side with an optional fraction, so a sign or an exponent does not
    // match. "50.5X30 mm" captures 50.5 and 30; "50x30cm" fails at the unit.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,4}(?:\\.\\d+)?)\\s*[xX\u00D7]\\s*(\\d{1,4}(?:\\.\\d+)?)\\s*(?:mm)?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        if (error)
            *error = GetText("lang_Label_NotSize").arg(text);
        return false;
    }
    const QSizeF size(m.captured(1).toDouble(), m.captured(2).toDouble());
    // The form alone lets through 9.9 and 1000.5, which are refused here. *mm is written after
    // both checks, so a failure leaves the caller's size as it was.
    if (size.width() < 10 || size.height() < 10 || size.width() > 1000 || size.height() > 1000) {
        if (error)
            *error = GetText("lang_Label_SizeRange").arg(text);
        return false;
    }
    *mm = size;
    return true;
}

bool canDrawPdfLabels(QString *why)
{
    return qrLib(why) != nullptr;
}

bool writePdfLabel(QIODevice *out, const LabelFields &fields, const QSizeF &mm, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Text needs the font database, which only a QGuiApplication has (a
    // crash, without one).
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return fail(QStringLiteral("a PDF label needs the program's fonts (QGuiApplication)"));
    const QByteArray packet = deviceBytes(fields.packet);
    if (packet.isEmpty())
        return fail(QStringLiteral("no registration packet for the label"));
    QString missing;
    const QrLib *qrencode = qrLib(&missing);
    if (!qrencode)
        return fail(missing);
    // Holds the code until every return below, and gives it back through the library's own free.
    // Version 0 lets the library take the smallest symbol that holds the packet at level M.
    const std::unique_ptr<QRcode, decltype(qrencode->free)> qr(
        qrencode->encodeData(int(packet.size()), reinterpret_cast<const unsigned char *>(packet.constData()), 0,
                             QR_ECLEVEL_M),
        qrencode->free);
    if (!qr)
        return fail(errno == ERANGE
                        ? QStringLiteral("the registration packet (%1 bytes) is too long for a QR code").arg(packet.size())
                        : QStringLiteral("no QR code: %1").arg(QString::fromLocal8Bit(strerror(errno))));

    constexpr int dpi = 600;
    // Millimetres to device units: 25.4 mm is 600 units, so the 2 mm pad is about 47.
    const auto px = [](double mmLength) { return mmLength / 25.4 * dpi; };
    const double w = px(mm.width()), h = px(mm.height()), pad = px(2);
    // The code on the left of a wide label, on top of a tall one; four
    // modules of white around it, as readers want.
    const bool wide = mm.width() >= mm.height();
    // The code gets at most half of a wide label's width or 60% of a tall one's height, which
    // leaves the rest for text. A 50x30 mm label is about 1181 by 709 units, so the side is 590.
    const double side = wide ? qMin(h, w * 0.5) : qMin(w, h * 0.6);
    const int modules = qr->width + 8;
    // Whole device units a module, so that modules meet without seams.
    const int module = int(side / modules);
    // 0.25 mm is 5.9 units, so 6 units is the smallest module that passes.
    if (module < px(0.25))
        return fail(QStringLiteral("a %1x%2 mm label is too small for the QR code of this packet (%3 modules a side)")
                        .arg(mm.width())
                        .arg(mm.height())
                        .arg(modules));

    QPdfWriter pdf(out);
    pdf.setResolution(dpi);
    pdf.setCreator(QStringLiteral("dtu-config"));
    // ExactMatch keeps the given size from being taken for a standard paper close to it. With zero
    // margins the painter's origin is the page's corner, which the positions below count on.
    pdf.setPageLayout(QPageLayout(QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                  QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter));
    QPainter p;
    if (!p.begin(&pdf))
        return fail(QStringLiteral("the PDF cannot be written: %1").arg(out->errorString()));
    // Centred along the one side and flush with the edge on the other, where the text area begins
    // right after the code.
    const QPoint origin = wide ? QPoint(0, int(h - modules * module) / 2) : QPoint(int(w - modules * module) / 2, 0);
    for (int y = 0; y < qr->width; ++y)
        for (int x = 0; x < qr->width; ++x) {
            // A run of dark modules as one rectangle.
            int run = 0;
            // The lowest bit of a module's byte is its colour; the other bits tell its role in the
            // symbol and must be masked off.
            while (x + run < qr->width && (qr->data[y * qr->width + x + run] & 1))
                ++run;
            if (run) {
                // The 4 skips the white border, which `origin` includes.
                p.fillRect(QRectF(origin.x() + (x + 4) * module, origin.y() + (y + 4) * module, run * module, module),
                           Qt::black);
                // Goes to the run's last module; the loop's step then moves past it.
                x += run - 1;
            }
        }

    QStringList lines;
    // There is at least this line, so the division by the number of lines below is never by zero.
    lines << (isPlainText(packet) ? fields.packet : QStringLiteral("HEX ") + bytesToHexText(packet));
    for (const QString &t : {fields.identity, fields.time})
        if (!t.isEmpty())
            lines << t;
    const QString text = lines.join(u'\n');
    // The pad is left out on the side facing the code, whose white border already keeps the text
    // apart.
    const QRectF area = wide ? QRectF(modules * module, pad, w - modules * module - pad, h - 2 * pad)
                             : QRectF(pad, modules * module, w - 2 * pad, h - modules * module - pad);
    int flags = Qt::AlignLeft | Qt::AlignVCenter;
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    // As large as fits, up to 4 mm a line; a line that is still too long
    // at 1.5 mm (a long packet on a small label) is broken where it must.
    double size = qMin(px(4), area.height() / (lines.size() * 1.3));
    // Each round measures the unwrapped text and shrinks it by a tenth. From 4 mm, ten steps at
    // most bring the size below 1.5 mm (35 units), so the loop ends.
    for (;;) {
        // Pixels here are the writer's device units. Qt takes no pixel size of zero, hence the
        // floor of 1.
        font.setPixelSize(qMax(1, int(size)));
        p.setFont(font);
        const QRectF needed = p.boundingRect(area, flags, text);
        if (needed.width() <= area.width() && needed.height() <= area.height())
            break;
        if (size <= px(1.5)) {
            flags |= Qt::TextWrapAnywhere;
            break;
        }
        size *= 0.9;
    }
    p.setPen(Qt::black);
    p.drawText(area, flags, text);
    // Ended here and not in the painter's destructor, because the document is complete only after
    // end() and its result has to be told.
    if (!p.end())
        return fail(QStringLiteral("the PDF cannot be written: %1").arg(out->errorString()));
    return true;
}

bool writePdfLabel(const QString &path, const LabelFields &fields, const QSizeF &mm, QString *error)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Drawn in memory first: when drawing fails, replaceFile() is not reached and a file already
    // at `path` stays.
    return writePdfLabel(&buffer, fields, mm, error) && replaceFile(path, buffer.data(), error);
}

LabelPrinter::LabelPrinter(QObject *parent) : QObject(parent) {}

LabelPrinter::~LabelPrinter()
{
    if (m_process) {
        // Disconnected before the kill, or the end of the process would call done() and emit
        // finished() from an object being destroyed. The wait lets the killed shell be reaped
        // before its QProcess goes.
        m_process->disconnect(this);
        killGroup();
        m_process->waitForFinished(5000);
        delete m_process;
    }
}

void LabelPrinter::killGroup()
{
    // The shell leads a group of its own: its children go with it.
    const qint64 pid = m_process->processId();
    // processId() is 0 when nothing runs, and a kill of group 0 would hit this program's own
    // group. The minus sign addresses the whole group.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    m_process->kill();
}

bool LabelPrinter::print(const QString &command, const QByteArray &label, int timeoutSeconds)
{
    if (m_process)
        return false;
    // Answers true like a started job, so the caller hears of the failure through finished() as
    // for any other.
    if (command.trimmed().isEmpty()) {
        // The shell would take it and end well, and the label would be lost.
        QMetaObject::invokeMethod(this, [this] { emit finished(false, GetText("lang_Why_NoLabelCommand")); },
                                  Qt::QueuedConnection);
        return true;
    }
    m_process = new QProcess(this);
    m_stderr.clear();
    m_timedOut = false;
    m_timeout = timeoutSeconds;
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // Runs in the child before the shell does, so the group exists, under the shell's own pid,
    // before any command can start children.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    // Made at the first job and used again for later ones.
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] {
            // Set before the kill, so that the finished handler can tell a time-out from a death
            // by some other signal.
            m_timedOut = true;
            killGroup();
        });
    }
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        // Read even when the 4096 bytes are full, so that a talkative command does not pile up
        // output in QProcess.
        const QByteArray more = m_process->readAllStandardError();
        if (m_stderr.size() < 4096)
            m_stderr += more.left(4096 - m_stderr.size());
    });
    // A process that failed to start sends no finished(), so the job is ended here. start() may
    // report this at once, and done() clears m_process, which print() still uses after start();
    // hence the queued call.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // Said from the event loop, as every end is, never from within print().
        if (e == QProcess::FailedToStart)
            QMetaObject::invokeMethod(
                this, [this, why = m_process->errorString()] { done(false, GetText("lang_Label_CouldNotStart").arg(why)); },
                Qt::QueuedConnection);
    });
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        m_stderr += m_process->readAllStandardError();
        QString first;
        for (const QByteArray &l : m_stderr.split('\n'))
            if (!l.trimmed().isEmpty()) {
                first = QString::fromLocal8Bit(l.trimmed()).left(200);
                break;
            }
        const QString said = first.isEmpty() ? QString() : QStringLiteral(": ") + first;
        // The time-out is asked first because its kill also shows as an abnormal exit. The exit
        // code means something only after a normal one.
        if (m_timedOut)
            done(false, GetText("lang_Label_TimedOut").arg(m_timeout));
        else if (status != QProcess::NormalExit)
            done(false, GetText("lang_Label_Killed") + said);
        else if (code != 0)
            done(false, GetText("lang_Label_ExitStatus").arg(code) + said);
        else
            done(true, QString());
    });
    m_process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    m_process->write(label);
    // The channel closes once the buffered label is written, so neither call waits for the command
    // to read it.
    m_process->closeWriteChannel();
    m_timer->start(std::chrono::seconds(qMax(1, timeoutSeconds)));
    return true;
}

void LabelPrinter::done(bool ok, const QString &why)
{
    // Left running, the timer could fire during the next job and kill it.
    m_timer->stop();
    m_process->disconnect(this);
    // Deleted later, since done() can be running inside one of this process's own signals.
    m_process->deleteLater();
    // Cleared before the signal, so that a slot of finished() can call print() at once, as
    // LabelQueue does.
    m_process = nullptr;
    emit finished(ok, why);
}

QByteArray makeLabel(const QDateTime &when, LabelFields fields, const QByteArray &templ, const QSizeF &pdfMm,
                     QString *error)
{
    fields.time = when.toLocalTime().toString(Qt::ISODate);
    // A default QSizeF is -1 by -1, which is not valid, and so chooses the template.
    if (!pdfMm.isValid())
        return fillLabel(templ, fields, error);
    QByteArray label;
    QBuffer out(&label);
    out.open(QIODevice::WriteOnly);
    // A PDF that failed may have left some bytes behind; they are cleared because an empty result
    // is the sign of failure.
    if (!writePdfLabel(&out, fields, pdfMm, error))
        label.clear();
    return label;
}
