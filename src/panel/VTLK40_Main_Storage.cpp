// The instrument's storage slots, the settings files and the communication
// log switch.
#include "panel/VTLK40_Main.h"

#include "link/CommLog.h"
#include "link/Communication.h"
#include "persistence/RestorePreview.h"
#include "persistence/SettingsFile.h"
#include "persistence/SettingsImage.h"
#include "platform/Platform.h"
#include "protocol/CommandSet.h"
#include "protocol/Identity.h"
#include "tools/MessageInfo.h"
#include "tools/RestorePreviewDialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace
{

const QString kSanitizeQuestion =
    QStringLiteral("Warning, this will reset all the storage locations to defaults. Continue?");

void showMessageWindow(const QString &text)
{
    if (MessageForm)
        MessageForm->ShowMessageInfo(text);
    else
        QCoreApplication::processEvents();
}

void closeMessageWindow()
{
    if (MessageForm)
        MessageForm->CloseMessageInfo();
    else
        QCoreApplication::processEvents();
}

// A storage operation that serves window events greys the Storage menu while
// it runs, so the operator cannot start a second one inside it; the message
// window never outlives the operation.
class StorageOperation
{
public:
    explicit StorageOperation(QMenu *storageMenu) : m_menu(storageMenu->menuAction())
    {
        m_wasEnabled = m_menu->isEnabled();
        m_menu->setEnabled(false);
    }
    ~StorageOperation()
    {
        if (MessageForm && MessageForm->isVisible())
            MessageForm->CloseMessageInfo();
        if (m_menu)
            m_menu->setEnabled(m_wasEnabled);
    }
    StorageOperation(const StorageOperation &) = delete;
    StorageOperation &operator=(const StorageOperation &) = delete;

private:
    QPointer<QAction> m_menu;
    bool m_wasEnabled = true;
};

void showFileError(const QString &error)
{
    platform().messageDlg(error, MsgKind::Error, {MsgButton::Ok});
}

// One log for the process, as LoggingEnabled is one flag for the process. The
// name has no folder: the file lies in the current directory at the moment
// logging is switched on.
CommLog &communicationLog()
{
    static CommLog log;
    return log;
}

// A settings file must hold what the instrument holds: after a read-back that
// missed replies it would hold made-up values, and replace a good file.
bool refuseIncompleteSave(const LinkState &link)
{
    if (link.lastReadBackComplete())
        return false;
    const QString why =
        link.lastReadBack() == ReadBackEnd::NoAnswer
            ? QStringLiteral("the instrument did not answer")
            : QStringLiteral("%1 of the instrument's settings could not be read back")
                  .arg(link.lastReadBackFailed());
    platform().showMessage(QStringLiteral("Settings not saved: %1. No file was written.").arg(why));
    return true;
}

void requestRecall(TMainForm &form, int slot)
{
    if (form.refusedWhileHeld())
        return;
    // Requests do not stack: the slot chosen last before the tick is recalled.
    form.RecallSlot = slot;
    form.RecallPending = true;
    form.wakeTaskTimer();
}

} // namespace

void TMainForm::N11Click(QObject *)
{
    if (!refusedWhileHeld())
        QueuedCommandToPort(saveSlotCommand(1));
}

void TMainForm::N21Click(QObject *)
{
    if (!refusedWhileHeld())
        QueuedCommandToPort(saveSlotCommand(2));
}

void TMainForm::N31Click(QObject *)
{
    if (!refusedWhileHeld())
        QueuedCommandToPort(saveSlotCommand(3));
}

void TMainForm::N41Click(QObject *)
{
    if (!refusedWhileHeld())
        QueuedCommandToPort(saveSlotCommand(4));
}

void TMainForm::N51Click(QObject *)
{
    if (!refusedWhileHeld())
        QueuedCommandToPort(saveSlotCommand(5));
}

void TMainForm::N61Click(QObject *)
{
    if (!refusedWhileHeld())
        QueuedCommandToPort(saveSlotCommand(6));
}

void TMainForm::Default01Click(QObject *)
{
    requestRecall(*this, 0);
}

void TMainForm::N12Click(QObject *)
{
    requestRecall(*this, 1);
}

void TMainForm::N22Click(QObject *)
{
    requestRecall(*this, 2);
}

void TMainForm::N32Click(QObject *)
{
    requestRecall(*this, 3);
}

void TMainForm::N42Click(QObject *)
{
    requestRecall(*this, 4);
}

void TMainForm::N52Click(QObject *)
{
    requestRecall(*this, 5);
}

void TMainForm::N62Click(QObject *)
{
    requestRecall(*this, 6);
}

void TMainForm::Sanitize1Click(QObject *)
{
    if (refusedWhileHeld())
        return;
    if (platform().messageDlg(kSanitizeQuestion, MsgKind::Warning,
                              {MsgButton::Yes, MsgButton::No}) != MsgButton::Yes)
        return;
    StorageResetPending = true;
    wakeTaskTimer();
}

void TMainForm::ServeRecall()
{
    StatusTimer->stop();
    const QStringList before = m_record->shownLines();
    SendCommand(recallSlotCommand(RecallSlot).toLatin1()); // the reply is not examined
    // The slot replaces every setting: none is known until read back.
    const bool sent = LastCommandSent();
    if (sent)
        m_record->allMayHaveChanged({state::Source::Recall});
    readBackRecalled();
    if (sent) {
        m_undo.settingsReplaced(RecallSlot == 0
                                    ? QStringLiteral("Restore From Bin Default 0")
                                    : QStringLiteral("Restore From Bin %1").arg(RecallSlot),
                                before, m_record->image());
        updateUndoActions();
    }
    RecallPending = false;
    StatusTimer->start();
}

void TMainForm::ResetStorageLocations()
{
    // Runs inside ProcessTasks, which holds back any tick delivered by the
    // events served here until this reset has ended.
    const StorageOperation operation(Storage1);
    showMessageWindow(QStringLiteral("Clearing. Please wait..."));
    const QStringList before = m_record->shownLines();
    // Closing the main window ends the reset, and the program with it.
    if (!sendStorageResetLines()) {
        StorageResetPending = false;
        return;
    }
    readBackRecalled();
    m_undo.settingsReplaced(QStringLiteral("Sanitize"), before, m_record->image(),
                            QStringLiteral("The six storage slots stay as the reset left them; "
                                           "only the instrument's settings go back."));
    updateUndoActions();
    closeMessageWindow();
    platform().showMessage(QStringLiteral("Storage locations have been cleared."));
    StorageResetPending = false;
}

void TMainForm::SaveSettingsToFile1Click(QObject *)
{
    Initialize();
    if (refuseIncompleteSave(linkState()))
        return;
    const QString fileName =
        platform().saveFileName(this, QStringLiteral("Save system parameters"), QDir::currentPath(),
                                QStringLiteral("Text file (*.txt)"), QStringLiteral("txt"));
    if (fileName.isEmpty()) {
        platform().showMessage(QStringLiteral("Save to file was cancelled"));
        return;
    }
    QString error;
    if (!writeSettingsFile(fileName, SettingsImage, error))
        showFileError(error);
    else if (m_memory)
        m_memory->addRecentSettingsFile(fileName);
}

void TMainForm::RecallSettingsFromFile1Click(QObject *)
{
    if (refusedWhileHeld())
        return;
    // The folder of the file used last, when the panel remembers one.
    const QString startIn = m_memory && !m_memory->recentSettingsFiles().isEmpty()
                                ? QFileInfo(m_memory->recentSettingsFiles().front()).path()
                                : QDir::currentPath();
    QString fileName =
        platform().openFileName(this, QString(), startIn, QString(), QStringLiteral("txt"));
    if (fileName.isEmpty())
        return;
    fileName = withDefaultSuffix(fileName, QStringLiteral("txt"));
    if (m_memory)
        m_memory->addRecentSettingsFile(fileName);

    QString error;
    QStringList lines;
    if (!readSettingsFile(fileName, lines, error)) {
        SettingsImage.clear();
        showFileError(error);
        return;
    }
    if (!lines.isEmpty() && !confirmRestoreFromFile(fileName, lines))
        return;
    restoreSettingsLines(lines);
}

bool TMainForm::confirmRestoreFromFile(const QString &fileName, const QStringList &lines)
{
    return confirmRestore(QFileInfo(fileName).fileName(), lines);
}

bool TMainForm::confirmRestore(const QString &what, const QStringList &lines)
{
    // Who answers now, not who answered at the last read-back.
    const std::optional<TIdentity> heard = identifyBeforeSending();
    if (!heard)
        return false;
    const SettingsFileOrigin origin = settingsFileOrigin(lines);
    // A file that does not say where it comes from is compared with the
    // instrument the panel shows.
    if (!origin.known &&
        !confirmInstrumentFor(currentIdentity(), *heard, what + QStringLiteral("'s settings")))
        return false;
    const TIdentity here = *heard;
    const QString model =
        here.InstrumentModel.isEmpty() ? QStringLiteral("K40") : here.InstrumentModel;
    // Saved from another instrument of the same model: asked like a send-back
    // to another serial, naming both, before any preview.
    if (origin.known && origin.model == model && here.InstrumentSerial != 0 &&
        origin.serial != QString::number(here.InstrumentSerial)) {
        TIdentity savedFrom = here;
        savedFrom.InstrumentModel = origin.model;
        savedFrom.InstrumentSerial = origin.serial.toInt();
        if (!confirmInstrumentFor(savedFrom, here,
                                  what + QStringLiteral("'s settings")))
            return false;
    }
    if (origin.known && origin.model != model) {
        const QString question =
            QStringLiteral("%1 was saved from a %2 (serial number %3), not from a %4. Its lines "
                           "may mean something else to this instrument. Restore it anyway?")
                .arg(what, origin.model, origin.serial, model);
        if (platform().messageDlg(question, MsgKind::Warning, {MsgButton::No, MsgButton::Yes}) !=
            MsgButton::Yes)
            return false;
    }
    // What the panel shows: the last read-back and what was sent since.
    const QStringList panel = m_record->shownLines();
    const QList<SettingChange> changes = settingsChanges(panel, lines);
    QString question =
        changes.isEmpty()
            ? QStringLiteral("%1 holds the settings the panel shows: restoring it changes nothing.")
                  .arg(what)
            : QStringLiteral("Restoring %1 changes %2 %3:")
                  .arg(what)
                  .arg(changes.size())
                  .arg(changes.size() == 1 ? QStringLiteral("setting")
                                           : QStringLiteral("settings"));
    if (origin.known && origin.model == model && here.InstrumentSerial != 0 &&
        origin.serial != QString::number(here.InstrumentSerial))
        question.prepend(QStringLiteral("The file was saved from another %1 (serial number %2); "
                                        "this one is serial number %3.\n")
                             .arg(model, origin.serial)
                             .arg(here.InstrumentSerial));
    TRestorePreviewDialog preview(question, changes, this);
    return platform().execDialog(preview) == QDialog::Accepted;
}

void TMainForm::restoreSettingsLines(QStringList lines, state::Source source)
{
    if (refusedWhileHeld())
        return;
    // What undo puts back: the settings the panel showed before.
    const QStringList before = m_record->shownLines();
    const int sentBefore = m_restoreLinesSent;
    SettingsImage = lines;
    const StorageOperation operation(Storage1);
    bool complete = true;
    if (lines.isEmpty()) {
        platform().showMessage(QStringLiteral("Empty file."));
    } else {
        showMessageWindow(QStringLiteral("Loading. Please wait..."));
        complete = sendRestoredLines(lines, source);
    }
    // Closing the main window ends the restore, and the program with it.
    if (operationMustEnd())
        return;
    const bool unanswered = ExchangesHeld();
    // Also after a stop: the panel shows what the instrument holds now.
    Initialize();
    // The link went before the lines sent could be read back.
    if (linkState().lastReadBack() == ReadBackEnd::NoAnswer) {
        for (const state::SettingKey setting : m_record->unconfirmed(source))
            m_record->mayHaveChanged(setting, {source});
        showRecord();
    }
    if (source != state::Source::Undo && m_restoreLinesSent > sentBefore) {
        const QString label =
            !m_undoLabel.isEmpty()              ? m_undoLabel
            : source == state::Source::SendBack ? QStringLiteral("Send the panel's settings back")
            : source == state::Source::Preset   ? QStringLiteral("Recall Preset")
                                                : QStringLiteral("Restore Settings From File");
        m_undo.settingsReplaced(label, before, m_record->image());
        updateUndoActions();
    }
    m_undoLabel.clear();
    closeMessageWindow();
    // "Settings loaded." only when every line went out and was answered.
    QString done = QStringLiteral("Settings loaded.");
    if (complete && !unanswered && linkState().condition() == LinkCondition::OtherInstrument)
        done = QStringLiteral("Settings sent, but not read back: %1.")
                   .arg(QString::fromStdString(linkState().text()));
    else if (unanswered || (complete && !linkState().lastReadBackComplete()))
        done = QStringLiteral("Restore stopped: the instrument did not answer. "
                              "The panel shows what could be read back.");
    else if (!complete)
        done = QStringLiteral("Restore stopped before the end of the file.");
    platform().showMessage(done);
}

void TMainForm::EnableLoggingMenuClick(QObject *)
{
    CommLog &log = communicationLog();
    SetLogSink(&log);
    log.onWriteFailed = [menu = QPointer<QAction>(EnableLoggingMenu)] {
        if (menu)
            menu->setChecked(false);
    };
    EnableLoggingMenu->setChecked(ToggleLogging(log));
}

void TMainForm::CloseCommunicationLog()
{
    // Every line was flushed as it was written; closing ends the file.
    communicationLog().close();
}
