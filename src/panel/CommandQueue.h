#pragma once

#include <QString>
#include <QStringList>

#include <functional>

/**
 * The set-command lines that front-panel edits have queued for the
 * instrument, oldest first. A drain hands every waiting line, in order, to the
 * send function and empties the queue.
 *
 * The queue has no fixed capacity: however many lines are queued between two
 * drains, every one of them is kept and sent. While the suppress test answers
 * true (a read-back fills the controls), lines are dropped at queueing time.
 */
class TCommandQueue
{
public:
    using SendFunction = std::function<void(const QString &line)>;
    using SuppressTest = std::function<bool()>;

    TCommandQueue(SendFunction send, SuppressTest suppressed);

    /// Appends line unless commands are suppressed; true when it was kept.
    bool add(const QString &line);
    /// The same, but this line is handed to its own send function (a
    /// script's exchange, which wants its reply) in its turn.
    bool add(const QString &line, SendFunction send);
    /// Sends the waiting lines in order, including any appended while the
    /// drain runs, then empties the queue and clears pending(). Returns the
    /// number of lines sent.
    int drain();

    /// Number of waiting lines.
    int count() const { return int(m_lines.size()); }
    /// Set by add(), cleared by drain().
    bool pending() const { return m_pending; }
    /// The waiting lines, oldest first.
    const QStringList &lines() const { return m_lines; }

private:
    SendFunction m_send;
    SuppressTest m_suppressed;
    QStringList m_lines;
    QList<SendFunction> m_senders; // beside m_lines; empty: m_send
    bool m_pending = false;
};
