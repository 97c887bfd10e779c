#pragma once
#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <functional>

// dtu-cli run to its end: exit code, standard output, standard error.
struct Cli {
    int code = -1;
    QByteArray out, err;
};

// meanwhile runs while the program does (it may read standard error into err);
// ms bounds a failure, it is no wait for the machine.
// Reads the program's standard error into err until it holds text (or the program ends).
inline bool waitForErr(QProcess &p, QByteArray &err, const QByteArray &text)
{
    p.setReadChannel(QProcess::StandardError);
    while (!err.contains(text) && p.waitForReadyRead(60000))
        err += p.readAllStandardError();
    p.setReadChannel(QProcess::StandardOutput);
    return err.contains(text);
}

inline Cli runCli(const QStringList &args, const std::function<void(QProcess &, QByteArray &err)> &meanwhile = {},
                  int ms = 120000)
{
    QProcess p;
    p.start(QStringLiteral(DTU_CLI_PATH), args);
    if (!p.waitForStarted())
        return {};
    QByteArray err;
    if (meanwhile)
        meanwhile(p, err);
    p.waitForFinished(ms);
    return {p.exitCode(), p.readAllStandardOutput(), err + p.readAllStandardError()};
}
