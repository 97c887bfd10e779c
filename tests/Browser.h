#pragma once
// Debian's chromium, headless, driven over its DevTools protocol on a pipe
// (file descriptors 3 and 4 of the browser; messages end with a zero byte):
// a page opened as a user's browser opens it, and scripts evaluated in it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <QDeadlineTimer>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

class Browser
{
public:
    // timeZone: the browser's own (TZ), as a user's PC elsewhere has it.
    explicit Browser(const QString &size = QStringLiteral("1024,768"), const QString &timeZone = QString())
    {
        int toBrowser[2], fromBrowser[2];
        if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0)
            return;
        m_write = toBrowser[1];
        m_read = fromBrowser[0];
        const int in = toBrowser[0], out = fromBrowser[1];
        m_process.setChildProcessModifier([in, out] {
            ::dup2(in, 3);
            ::dup2(out, 4);
        });
        // Its own complaints (no session bus in a test) are no part of the test's output.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        if (!timeZone.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TZ"), timeZone);
            m_process.setProcessEnvironment(env);
        }
        // A browser of its own: its own profile folder, no first-run pages, no
        // sandbox (the tests run as root in CI, where chromium's sandbox refuses).
        m_process.start(QStringLiteral("chromium"),
                        {"--headless=new", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
                         "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                         "--user-data-dir=" + m_profile.path(), "--window-size=" + size, "--hide-scrollbars",
                         "--lang=en-US", "about:blank"});
        ::close(in);
        ::close(out);
        m_ok = m_process.waitForStarted(60000);
    }
    ~Browser()
    {
        if (m_ok && m_process.state() == QProcess::Running) {
            send("Browser.close", {});
            if (!m_process.waitForFinished(20000)) {
                m_process.kill();
                m_process.waitForFinished(20000);
            }
        }
        ::close(m_write);
        ::close(m_read);
    }
    bool ok() const { return m_ok; }

    // Opens url in a new tab and waits for its load; false with why.
    bool open(const QString &url, QString *why)
    {
        const QJsonObject t = call("Target.createTarget", {{"url", "about:blank"}}, QString(), why);
        if (t.isEmpty())
            return false;
        const QJsonObject s = call("Target.attachToTarget", {{"targetId", t.value("targetId")}, {"flatten", true}},
                                   QString(), why);
        m_session = s.value("sessionId").toString();
        if (m_session.isEmpty())
            return false;
        call("Page.enable", {}, m_session, why);
        m_loaded = false;
        if (call("Page.navigate", {{"url", url}}, m_session, why).isEmpty())
            return false;
        QDeadlineTimer deadline(120000);
        while (!m_loaded && !deadline.hasExpired())
            if (!readOne(deadline))
                break;
        if (!m_loaded && why)
            *why = QStringLiteral("the page did not load: ") + url;
        return m_loaded;
    }
    // A script's value in the open page (returned by value).
    QJsonValue eval(const QString &script)
    {
        QString why;
        const QJsonObject r = call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}}, m_session, &why);
        return r.value("result").toObject().value("value");
    }
    // Waits until the script is true in the page, checking at every event
    // of the browser and a few times a second; false on the time-out.
    bool waitFor(const QString &script, int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        do {
            if (eval(script).toBool())
                return true;
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        return false;
    }
    bool screenshot(const QString &file)
    {
        QString why;
        const QJsonObject r = call("Page.captureScreenshot", {{"format", "png"}}, m_session, &why);
        QFile f(file);
        return !r.isEmpty() && f.open(QIODevice::WriteOnly)
               && f.write(QByteArray::fromBase64(r.value("data").toString().toLatin1())) > 0;
    }

private:
    void send(const char *method, const QJsonObject &params, const QString &session = QString())
    {
        QJsonObject m{{"id", ++m_id}, {"method", QString::fromLatin1(method)}, {"params", params}};
        if (!session.isEmpty())
            m.insert("sessionId", session);
        const QByteArray bytes = QJsonDocument(m).toJson(QJsonDocument::Compact) + '\0';
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_write, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                return;
            done += n;
        }
    }
    QJsonObject call(const char *method, const QJsonObject &params, const QString &session, QString *why)
    {
        send(method, params, session);
        const int id = m_id;
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired()) {
            if (!readOne(deadline))
                break;
            if (m_last.value("id").toInt() == id) {
                if (m_last.contains("error")) {
                    if (why)
                        *why = QString::fromUtf8(QJsonDocument(m_last.value("error").toObject()).toJson());
                    return {};
                }
                QJsonObject r = m_last.value("result").toObject();
                if (r.isEmpty())
                    r.insert("done", true);
                return r;
            }
        }
        if (why)
            *why = QStringLiteral("no answer from the browser to ") + QLatin1String(method);
        return {};
    }
    // One message from the browser, read as it comes; events noted.
    bool readOne(const QDeadlineTimer &deadline)
    {
        for (;;) {
            const int end = m_buffer.indexOf('\0');
            if (end >= 0) {
                m_last = QJsonDocument::fromJson(m_buffer.left(end)).object();
                m_buffer.remove(0, end + 1);
                if (m_last.value("method") == QLatin1String("Page.loadEventFired"))
                    m_loaded = true;
                return true;
            }
            pollfd p{m_read, POLLIN, 0};
            const qint64 left = deadline.remainingTime();
            if (left == 0)
                return false;
            if (::poll(&p, 1, int(qMin<qint64>(left < 0 ? 1000 : left, 1000))) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::read(m_read, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            m_buffer.append(chunk, int(n));
        }
    }

    QTemporaryDir m_profile;
    QProcess m_process;
    int m_write = -1, m_read = -1, m_id = 0;
    bool m_ok = false, m_loaded = false;
    QByteArray m_buffer;
    QJsonObject m_last;
    QString m_session;
};
