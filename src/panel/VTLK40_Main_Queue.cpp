// The command queue: edits queue their command lines, the 5 ms task timer
// sends them, and serves the storage requests around them. With nothing to
// do the timer sleeps; the next line or request wakes it.
#include "panel/VTLK40_Main.h"

#include "link/Communication.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

void TMainForm::QueuedCommandToPort(const QString &commandstr)
{
    queueLine(commandstr, {state::Source::Operator});
}

void TMainForm::wakeTaskTimer()
{
    // A running timer is left to tick: starting it again would put every
    // edit a full period away and let a stream of edits hold the queue back.
    if (TaskTimer->isActive())
        return;
    TaskTimer->start();
    // A sleeping timer has no phase to wait for: without this tick the line
    // would always wait the full period instead of half of one on average.
    // A timer stopped meanwhile (the tick ran, the port was let go) cancels it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (TaskTimer->isActive())
                ProcessTasks();
        },
        Qt::QueuedConnection);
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

    // Ticking on while idle would wake the program 200 times a second for
    // nothing; work that arrives later wakes the timer itself.
    const auto restart = qScopeGuard([this] {
        if (RecallPending || StorageResetPending || m_commandQueue.pending())
            TaskTimer->start();
    });

    if (RecallPending)
        ServeRecall();
    if (m_commandQueue.pending())
        m_commandQueue.drain();
    if (StorageResetPending)
        ResetStorageLocations();
}

void TMainForm::sendQueuedLine(const QString &line)
{
    // The link went down while lines waited: they are dropped, and the panel
    // says so rather than show them as done.
    const bool held = ExchangesHeld() && !SuppressCommands;
    if (held)
        noteUnsent(line);
    const std::optional<state::SettingKey> setting =
        state::settingOfHeader(QStringView(line).left(line.indexOf(u' ')));
    // A Run or Stop counts once written: one refused leaves the button on
    // the last one written, or on what the poll saw.
    const auto written = [&] {
        if (setting)
            m_record->written(*setting);
        else if (line == runSetting(true) || line == runSetting(false))
            m_record->runSent(line == runSetting(true), {state::Source::Operator});
    };
    if (m_queueSender) {
        m_queueSender(line);
        if (!held)
            written();
        m_undo.lineSent(line, !held);
        updateUndoActions();
        return;
    }
    SendCommand(line.toLocal8Bit()); // the reply is not examined
    // Lost on the way: the device went away as the line was written, the
    // moment before the panel noticed.
    if (!held && !SuppressCommands && !LastCommandSent())
        noteUnsent(line);
    else if (!held && LastCommandSent())
        written();
    // Only an edit the instrument was written can be taken back.
    m_undo.lineSent(line, !held && LastCommandSent());
    updateUndoActions();
}

bool TMainForm::commandsSuppressed() const
{
    return SuppressCommands;
}
