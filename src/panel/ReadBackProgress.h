#pragma once

// How far a read-back has got, and when the window is to be drawn again.
// A read-back serves no events (input stays locked out), so without a
// repaint between its exchanges a slow instrument leaves the window frozen
// and silent; drawing after every exchange of a quick one would only slow
// it down.

#include <QString>

#include <chrono>

class TReadBackProgress
{
public:
    using Clock = std::chrono::steady_clock;
    /// At most one repaint per this time; a read-back shorter than it draws nothing.
    static constexpr std::chrono::milliseconds kRepaintEvery{200};

    /// A read-back of total exchanges begins, done of them already made.
    void start(int total, int done, Clock::time_point now);
    /// One more exchange done: true when the window is due to be drawn.
    bool step(Clock::time_point now);
    /// "Reading back: 37 of 99".
    QString text() const;
    int done() const { return m_done; }
    int total() const { return m_total; }

private:
    int m_total = 0;
    int m_done = 0;
    Clock::time_point m_shown{};
};
