#pragma once
#include "LineFramer.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

class Comm;

// What became of a command: its reply, or nothing in its time.
struct CommandReply {
    bool answered = false;
    Frame frame;               // the burst that answered (for a reply of lines, its last)
    QList<QByteArray> lines;   // a reply of lines: every line of it
};

// Commands to the device, one at a time: the next goes out only once the
// one before has its reply or has run out of time, and each one's callback
// goes on with what came. Nothing here waits: the time-outs are timers.
class CommandQueue : public QObject
{
    Q_OBJECT
public:
    struct Command {
        QByteArray bytes;   // line end included
        // 0: the line's reply time-out, armed by the send with its information
        // line as every command's is (whoever reads the line ends what waits
        // on it: clear()); more: a time-out of its own, and the command goes
        // out without a word.
        int timeoutMs = 0;
        // Set: the reply is every line up to the one that makes it true,
        // across bursts. Unset: the first burst given to offer().
        std::function<bool(const QList<QByteArray> &lines)> complete;
        std::function<void(const CommandReply &)> done;
    };

    explicit CommandQueue(Comm *comm, QObject *parent = nullptr);

    void push(Command c);
    // A command is out and its reply awaited.
    bool waiting() const { return m_out.has_value(); }
    bool readsLines() const { return m_out && m_out->complete; }
    // The command out, line end included (empty when none).
    QByteArray out() const { return m_out ? m_out->bytes : QByteArray(); }
    // A burst came in; true when this queue took it (a reply, a part of one,
    // or what a command that ran out of time still brought).
    bool offer(const Frame &f);
    // Drops the command out and those queued, without a word to their callbacks.
    void clear();

private:
    void sendNext();
    void expire();
    void finish(const CommandReply &reply);

    Comm *m_comm;
    std::optional<Command> m_out;
    std::deque<Command> m_queued;
    QList<QByteArray> m_lines;
    QTimer m_timeout;
    // After a time-out the next command waits for the line to fall quiet:
    // what comes meanwhile belongs to the one that ran out.
    QTimer m_settle;
    bool m_settling = false;
    QByteArray m_expired;
};
