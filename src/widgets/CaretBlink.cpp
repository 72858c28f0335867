/*
 * Works out a caret's look from the time since the last input and drives it with a single-shot
 * timer. restart() starts the clock, and tick() recomputes the phase from it and arms the next
 * timeout, so late timeouts do not add up. TInputWatch only reports input through its callback.
 */
#include "widgets/CaretBlink.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>

CaretPhase caretPhaseAt(qint64 sinceInputMs, int flashMs, int restMs)
{
    // A flashMs of 1 also halves to 0, which would divide by zero below.
    const int half = flashMs / 2;
    if (half <= 0 || sinceInputMs < 0)
        return {true, -1};
    // Rest at the start of a whole period, so the caret rests shown.
    const qint64 rest = (std::max(restMs, flashMs) + flashMs - 1) / flashMs * flashMs;
    if (sinceInputMs >= rest)
        return {true, -1};
    // With flashMs 1000 and 1200 ms gone, turns is 2 (shown) and the next change is 300 ms away.
    const qint64 turns = sinceInputMs / half;
    const qint64 next = (turns + 1) * half;
    return {turns % 2 == 0, int(next - sinceInputMs)};
}

TCaretBlink::TCaretBlink(std::function<void(bool, bool)> changed, QObject *parent, int restMs)
    : QObject(parent), m_changed(std::move(changed)), m_restMs(restMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TCaretBlink::tick);
}

void TCaretBlink::restart()
{
    m_since.start();
    m_on = true;
    const CaretPhase phase =
        caretPhaseAt(0, QGuiApplication::styleHints()->cursorFlashTime(), m_restMs);
    if (phase.nextChangeMs >= 0)
        m_timer.start(phase.nextChangeMs);
    else
        m_timer.stop();
}

void TCaretBlink::stop()
{
    m_timer.stop();
    m_on = true;
}

void TCaretBlink::tick()
{
    const CaretPhase phase =
        caretPhaseAt(m_since.elapsed(), QGuiApplication::styleHints()->cursorFlashTime(), m_restMs);
    const bool resting = phase.nextChangeMs < 0;
    if (!resting)
        m_timer.start(phase.nextChangeMs);
    // A timeout that comes early changes nothing and is only re-armed; the rest is reported even
    // if the caret already shows.
    if (phase.on != m_on || resting) {
        m_on = phase.on;
        m_changed(m_on, resting);
    }
}

TInputWatch::TInputWatch(QObject *watched, std::function<void()> input)
    : QObject(watched), m_input(std::move(input))
{
    watched->installEventFilter(this);
}

bool TInputWatch::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        m_input();
        break;
    default:
        break;
    }
    // False lets the watched object still handle the event.
    return false;
}
