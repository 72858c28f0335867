// The command queue: edits queue their command lines, the 5 ms task timer
// sends them, and serves the storage requests around them.
#include "panel/VTLK40_Main.h"

#include "link/Communication.h"

#include <QScopedValueRollback>
#include <QTimer>

void TMainForm::QueuedCommandToPort(const QString &commandstr)
{
    // Every handler that writes a cache queues its line, also while the
    // read-back suppresses commands: the one place that sees every edit.
    cachedStateChanged();
    if (!m_commandQueue.add(commandstr))
        return;
    // A running timer is left to tick: starting it again would put every
    // edit a full period away and let a stream of edits hold the queue back.
    if (!TaskTimer->isActive())
        TaskTimer->start();
}

void TMainForm::TaskTimerTimer()
{
    ProcessTasks();
}

void TMainForm::ProcessTasks()
{
    TaskTimer->stop();
    // A storage reset serves window events while it runs; a tick delivered
    // then waits for the running one, which starts the timer again at its
    // end. Entering twice would send lines in the middle of the reset and
    // start a second reset inside the first.
    if (m_processingTasks)
        return;
    const QScopedValueRollback busy(m_processingTasks, true);

    struct RestartTimer {
        QTimer *timer;
        ~RestartTimer() { timer->start(); }
    } restart{TaskTimer};

    if (RecallPending)
        ServeRecall();
    if (m_commandQueue.pending())
        m_commandQueue.drain();
    if (StorageResetPending)
        ResetStorageLocations();
}

void TMainForm::sendQueuedLine(const QString &line)
{
    if (m_queueSender)
        m_queueSender(line);
    else
        SendCommand(line.toLocal8Bit()); // the reply is not examined
}

bool TMainForm::commandsSuppressed() const
{
    return SuppressCommands;
}
