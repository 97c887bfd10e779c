/*
 * Feeds queued labels to one LabelPrinter: printNext() starts the front job, and the printer's
 * finished() settles it and starts the next. A job stays at the front while it prints; settle()
 * takes it off and keeps it if it is owed.
 */
#include "LabelQueue.h"
#include "Catalogue.h"
#include "UnitRules.h"

LabelQueue::LabelQueue(QObject *parent) : QObject(parent)
{
    connect(&m_printer, &LabelPrinter::finished, this, [this](bool ok, const QString &why) {
        settle(ok, why);
        printNext();
    });
}

void LabelQueue::add(const BenchRecord &unit, const QByteArray &label)
{
    m_queue.append({unit, label});
}

void LabelQueue::settle(bool ok, const QString &why)
{
    // The job just tried, so the queue must not be empty here.
    const Job job = m_queue.takeFirst();
    if (UnitRules::labelFate(true, true, ok) != UnitRules::LabelFate::Owed)
        return;
    m_owed.append(job);
    emit owedChanged(owed());
    emit failed(job.unit, why);
}

void LabelQueue::printNext()
{
    while (!m_printer.isBusy()) {
        if (m_queue.isEmpty()) {
            emit drained();
            return;
        }
        const Command c = m_source();
        if (m_printer.print(c.command, m_queue.first().label, c.timeoutSeconds))
            return;
        settle(false, GetText("lang_Why_NoLabelCommand"));
    }
}

bool LabelQueue::reprintOwed()
{
    if (m_owed.isEmpty())
        return false;
    m_queue.append(m_owed);
    m_owed.clear();
    emit owedChanged(0);
    printNext();
    return true;
}
