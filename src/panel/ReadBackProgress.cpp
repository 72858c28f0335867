/*
 * Counts the exchanges of a read-back and spaces its repaints.
 */
#include "panel/ReadBackProgress.h"

#include <algorithm>

void TReadBackProgress::start(int total, int done, Clock::time_point now)
{
    m_total = total;
    m_done = std::clamp(done, 0, total);
    m_shown = now;
}

bool TReadBackProgress::step(Clock::time_point now)
{
    if (m_done >= m_total)
        return false;
    ++m_done;
    if (now - m_shown < kRepaintEvery)
        return false;
    // Moves only when a repaint is due: steps 150 ms apart draw on every second one.
    m_shown = now;
    return true;
}

QString TReadBackProgress::text() const
{
    return QStringLiteral("Reading back: %1 of %2").arg(m_done).arg(m_total);
}
