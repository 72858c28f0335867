#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

class QLabel;
class QWidget;

/**
 * Keeps the operator's input away from a panel while the instrument cannot
 * take it: presses, keys (but Tab), the wheel and context menus on the panel's
 * controls are eaten, so that no control shows a value or state that was not
 * sent. The controls keep drawing as they are, legible and not greyed; a
 * reason label over the panel says why. Widgets named readable (a list of
 * replies, page tabs, a switch that only shows or hides part of the window)
 * still take input. Unlocked, it costs nothing: the filter is installed only
 * while locked.
 */
class TPanelLock : public QObject
{
    Q_OBJECT
public:
    TPanelLock(QWidget *panel, QLabel *reason);
    ~TPanelLock() override;

    /// Widgets (with their children) that keep taking input while locked.
    void addReadable(QWidget *widget);
    /// Locks with the reason shown, or changes the reason.
    void lock(const QString &reason);
    void unlock();
    bool locked() const { return m_locked; }
    /// Called when an input was eaten (a press or a key), to tell the operator.
    std::function<void()> onRefused;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool guards(const QWidget *widget) const;
    QPointer<QWidget> m_panel;
    QPointer<QLabel> m_reason;
    QSet<const QWidget *> m_readable;
    bool m_locked = false;
};
