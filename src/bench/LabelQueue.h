#pragma once
#include "BenchRecord.h"
#include "Label.h"

#include <QList>
#include <functional>
#include <QObject>

// The labels of the units that passed, to the printer one at a time in
// their order, and those that did not print, kept for a reprint: a unit
// that passed without its label must not be packed unseen.
class LabelQueue : public QObject
{
    Q_OBJECT
public:
    explicit LabelQueue(QObject *parent = nullptr);

    // The user's print command, and how long one label may take.
    struct Command {
        QString command;
        int timeoutSeconds = 60;
    };
    // Where they are read, as each label goes to the printer: a command
    // changed while labels wait is the one the next label goes to.
    void setCommandSource(std::function<Command()> source) { m_source = std::move(source); }
    void setCommand(const QString &command, int timeoutSeconds)
    {
        setCommandSource([c = Command{command, timeoutSeconds}] { return c; });
    }
    // Queues a unit's label behind those before it; printNext() sends it.
    void add(const BenchRecord &unit, const QByteArray &label);
    // Sends the next label when the printer is free; drained() when none waits.
    void printNext();
    // A label waits or is being printed.
    bool isBusy() const { return m_printer.isBusy() || !m_queue.isEmpty(); }
    // Labels that did not print, kept until they are printed again.
    int owed() const { return int(m_owed.size()); }
    // Sends every owed label again, each as it was made; false when none is owed.
    bool reprintOwed();

signals:
    // A unit's label did not print: it is owed (owedChanged came first).
    void failed(const BenchRecord &unit, const QString &why);
    // Labels became owed, or went back to the printer.
    void owedChanged(int owed);
    // Nothing waits for the printer.
    void drained();

private:
    struct Job {
        BenchRecord unit;
        QByteArray label;
    };
    // The front label's print ended so.
    void settle(bool ok, const QString &why);

    LabelPrinter m_printer;
    std::function<Command()> m_source = [] { return Command(); };
    QList<Job> m_queue;
    QList<Job> m_owed;
};
