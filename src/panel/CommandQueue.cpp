#include "panel/CommandQueue.h"

#include <utility>

TCommandQueue::TCommandQueue(SendFunction send, SuppressTest suppressed)
    : m_send(std::move(send)), m_suppressed(std::move(suppressed))
{
}

bool TCommandQueue::add(const QString &line)
{
    return add(line, {});
}

bool TCommandQueue::add(const QString &line, SendFunction send)
{
    if (m_suppressed && m_suppressed())
        return false;
    m_lines.append(line);
    m_senders.append(std::move(send));
    m_pending = true;
    return true;
}

int TCommandQueue::drain()
{
    if (!m_pending)
        return 0;
    // Each line leaves the queue as it is sent: a line appended while another
    // is being sent goes out in this drain too, and if a send throws, the
    // lines not yet sent stay queued for the next drain.
    int sent = 0;
    while (!m_lines.isEmpty()) {
        const QString line = m_lines.takeFirst();
        const SendFunction own = m_senders.takeFirst();
        ++sent;
        (own ? own : m_send)(line);
    }
    m_pending = false;
    return sent;
}
