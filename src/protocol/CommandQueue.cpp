/*
 * Sends commands over the serial line one at a time and pairs each with its reply. A pushed
 * command waits until none is outstanding; a received frame or a time-out then ends it through
 * finish, which runs its callback and starts the next. After an unanswered command the line must
 * first fall quiet, so a late reply is not taken for the next one's.
 */
#include "CommandQueue.h"
#include "Comm.h"

CommandQueue::CommandQueue(Comm *comm, QObject *parent) : QObject(parent), m_comm(comm)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &CommandQueue::expire);
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        m_settling = false;
        sendNext();
    });
    connect(m_comm, &Comm::arriving, this, [this] {
        if (m_settle.isActive())
            m_settle.start();
    });
    // A line opened anew holds nothing of the commands before.
    connect(m_comm, &Comm::portOpened, this, [this] {
        m_expired.clear();
        if (!m_settling)
            return;
        m_settling = false;
        m_settle.stop();
        sendNext();
    });
}

void CommandQueue::push(Command c)
{
    m_queued.push_back(std::move(c));
    sendNext();
}

void CommandQueue::sendNext()
{
    if (m_out || m_queued.empty())
        return;
    // The wait starts only once a command is queued and lasts two burst pauses, 2 * 50 = 100 ms at
    // 9600 baud; arriving bytes restart it.
    if (m_settling) {
        if (!m_settle.isActive())
            m_settle.start(2 * m_comm->link().readIntervalMs());
        return;
    }
    m_out = std::move(m_queued.front());
    m_queued.pop_front();
    m_lines.clear();
    if (m_out->timeoutMs > 0) {
        m_comm->WriteRaw(m_out->bytes);
        m_timeout.start(m_out->timeoutMs);
    } else {
        m_comm->SendCommand(m_out->bytes);
    }
}

bool CommandQueue::offer(const Frame &f)
{
    if (m_settling)
        return true;
    if (!m_out)
        return false;
    // The echo of a command that ran out of time, and not of this one: the
    // rest of that command's reply, late.
    if (!m_expired.isEmpty() && f.bytes.contains(m_expired) && !f.bytes.contains(m_out->bytes))
        return true;
    CommandReply r;
    r.answered = true;
    r.frame = f;
    // Without a complete function, the first frame ends the command.
    if (m_out->complete) {
        m_lines += f.lines;
        if (!m_out->complete(m_lines))
            return true;
        r.lines = m_lines;
    }
    finish(r);
    return true;
}

void CommandQueue::finish(const CommandReply &reply)
{
    m_timeout.stop();
    // Emptied before the callback runs, so a command pushed from inside it can go out at once.
    const Command done = std::move(*m_out);
    m_out.reset();
    m_lines.clear();
    if (!reply.answered) {
        m_expired = done.bytes;
        m_settling = true;
    } else {
        m_expired.clear();
    }
    if (done.done)
        done.done(reply);
    sendNext();
}

void CommandQueue::expire()
{
    if (m_out)
        finish(CommandReply());
}

// Drops commands without running their callbacks; m_expired stays, so a late echo is still
// recognised.
void CommandQueue::clear()
{
    m_timeout.stop();
    m_settle.stop();
    m_settling = false;
    m_out.reset();
    m_queued.clear();
    m_lines.clear();
}
