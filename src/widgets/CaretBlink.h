#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

/// How long the caret blinks after the last key, click or move before it
/// rests, shown and still, as desktops do: a left focus then costs nothing.
inline constexpr int kCaretBlinkRestMs = 10000;

/// The caret's look at a moment: shown or not, and when it next changes.
struct CaretPhase {
    bool on = true;
    int nextChangeMs = -1; ///< from the moment asked; -1: it rests, no more changes
};

/**
 * The caret's phase sinceInputMs after the last input: it starts shown, turns
 * every flashMs / 2, and from restMs on stays shown. flashMs <= 0 (the desktop
 * asks for no blinking) keeps it shown.
 */
CaretPhase caretPhaseAt(qint64 sinceInputMs, int flashMs, int restMs = kCaretBlinkRestMs);

/**
 * Drives a blinking caret: restart() at every input shows it and blinks anew;
 * each change calls `changed` with the new look (the widget draws it), and the
 * timer stops once the caret rests, so an idle editor wakes nobody.
 */
class TCaretBlink : public QObject
{
    Q_OBJECT
public:
    /// changed(on, resting): resting is true for the last change before the rest.
    explicit TCaretBlink(std::function<void(bool on, bool resting)> changed,
                         QObject *parent = nullptr, int restMs = kCaretBlinkRestMs);
    void restart();
    void stop();
    bool on() const { return m_on; }
    bool blinking() const { return m_timer.isActive(); }

private:
    void tick();
    std::function<void(bool, bool)> m_changed;
    QTimer m_timer;
    QElapsedTimer m_since;
    int m_restMs;
    bool m_on = true;
};

/// Calls `input` at every key press, mouse press and wheel turn the watched
/// object receives: what makes a resting caret blink again.
class TInputWatch : public QObject
{
public:
    TInputWatch(QObject *watched, std::function<void()> input);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_input;
};
