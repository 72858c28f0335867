// Keeping the setup with the data: File > Export Snapshot..., Storage >
// Presets..., Edit > Undo and Redo, and what the panel remembers between
// runs. The models are plain units (persistence/Snapshot, PresetStore,
// PanelMemory, state/UndoHistory); this file only binds them.
#include "panel/VTLK40_Main.h"

#include "link/ZRComPort.h"
#include "panel/SelectionList.h"
#include "persistence/ReplaceFile.h"
#include "persistence/RestorePreview.h"
#include "persistence/Snapshot.h"
#include "platform/Platform.h"
#include "state/SettingNames.h"
#include "tools/PresetsDialog.h"
#include "tools/RestorePreviewDialog.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace
{

// A setting line that sets the value the instrument held before an edit:
// what it was last told, else what it last said; none when neither is sure.
QString previousLine(const state::InstrumentRecord &record, state::SettingKey key)
{
    // The record is read as it stands at the call, so this has to run before the record takes the
    // new edit. With 5 read back and 10 sent since but not yet confirmed, the line carries 10, so
    // undoing the next edit returns to 10 and not to 5.
    const state::Entry &e = record.entry(key);
    std::optional<QString> value;
    if ((e.state == state::State::Pending || e.state == state::State::Sent) && e.sent)
        value = e.sent;
    else if (e.state == state::State::Read)
        value = e.known;
    // An empty value counts as unknown, since a bare header would carry nothing to set back.
    if (!value || value->isEmpty())
        return {};
    // One space parts header and value, the same first space at which sendRestoredLines cuts a
    // line to find its setting.
    return state::settingHeader(key) + u' ' + *value;
}

} // namespace

// Needs the File, Storage and Help menus and the menu bar to exist already, since it hangs its
// items on them.
void TMainForm::bindSetup()
{
    // Appended where the end-to-end scripts' menu positions stay as they are.
    ExportSnapshot1 = File1->addAction(QStringLiteral("Export Snapshot..."));
    ExportSnapshot1->setObjectName(QStringLiteral("ExportSnapshot1"));
    Presets1 = Storage1->addAction(QStringLiteral("Presets..."));
    Presets1->setObjectName(QStringLiteral("Presets1"));
    // insertMenu takes no ownership, so the menu bar is made the parent here and deletes the menu
    // with itself.
    Edit1 = new QMenu(QStringLiteral("Edit"), MainMenu1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    MainMenu1->insertMenu(Help1->menuAction(), Edit1);
    Undo1 = Edit1->addAction(QStringLiteral("Undo"));
    Undo1->setObjectName(QStringLiteral("Undo1"));
    Undo1->setShortcut(QKeySequence::Undo);
    Redo1 = Edit1->addAction(QStringLiteral("Redo"));
    Redo1->setObjectName(QStringLiteral("Redo1"));
    Redo1->setShortcut(QKeySequence::Redo);
    connect(ExportSnapshot1, &QAction::triggered, this,
            [this] { ExportSnapshot1Click(ExportSnapshot1); });
    connect(Presets1, &QAction::triggered, this, [this] { Presets1Click(Presets1); });
    connect(Undo1, &QAction::triggered, this, [this] { Undo1Click(Undo1); });
    connect(Redo1, &QAction::triggered, this, [this] { Redo1Click(Redo1); });
    // A new QAction is enabled; this sets both items to what the history holds before the operator
    // can reach them.
    updateUndoActions();
}

// ---- the snapshot -----------------------------------------------------

QJsonObject TMainForm::snapshot() const
{
    // Both the export and the socket's snapshot line take their document from here, so a field
    // added to the context reaches both.
    SnapshotContext context;
    context.identity = currentIdentity();
    context.version = SoftwareVersion;
    context.time = QDateTime::currentDateTime();
    // Left unset in demonstration mode, where no instrument stands behind the port. Port 3 is
    // written as COM3.
    if (ComPort && !DemoMode)
        context.port = QStringLiteral("COM%1").arg(ComPort->Port());
    // The poll's figures only where a poll can have run.
    if (!DemoMode && m_record->complete())
        context.run = SnapshotRun{InstrumentRunning, ShotCount, MeasuredPeriod, FaultCode};
    return snapshotJson(*m_record, context);
}

void TMainForm::ExportSnapshot1Click(QObject *)
{
    // m_memory may be null, as useMemory accepts none; the current directory then serves, as it
    // does before a first export.
    const QString folder = m_memory && !m_memory->snapshotFolder().isEmpty()
                               ? m_memory->snapshotFolder()
                               : QDir::currentPath();
    // Both parts go into one arg call, which fills the places in a single pass: a percent sign and
    // digit in the folder's name is not taken for a place.
    const QString suggested =
        QStringLiteral("%1/vtlk40-snapshot-%2.json")
            .arg(folder, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString fileName = platform().saveFileNameAskingToReplace(
        this, QStringLiteral("Export Snapshot"), suggested, QStringLiteral("JSON file (*.json)"),
        QStringLiteral("json"));
    if (fileName.isEmpty())
        return;
    // Taken after the dialog closes, so the file holds the state at the moment of saving; its time
    // can be later than the one in the suggested name.
    const QByteArray bytes = snapshotBytes(snapshot());
    QString why;
    // A short write returns false and so counts as a failure, like an error of the device.
    if (!replaceFile(
            fileName, [&bytes](QIODevice &out) { return out.write(bytes) == bytes.size(); },
            &why)) {
        platform().messageDlg(QStringLiteral("Cannot write the snapshot %1: %2").arg(fileName, why),
                              MsgKind::Error, {MsgButton::Ok});
        return;
    }
    // Remembered only once the file is written, so a folder that could not be written to is not
    // suggested next time.
    if (m_memory)
        m_memory->setSnapshotFolder(QFileInfo(fileName).path());
}

// ---- presets --------------------------------------------------------------

bool TMainForm::savePreset(const QString &name)
{
    // What the panel shows, as a settings file: the instrument's values and
    // the lines sent since. A preset of half the settings would restore half.
    const QStringList lines = m_record->shownLines();
    // Lines containing // are left out of the count but stay in the list, and are saved with the
    // preset.
    const qsizetype settings = std::count_if(lines.cbegin(), lines.cend(), [](const QString &line) {
        return !line.contains(QLatin1String("//"));
    });
    if (settings < state::kSettingCount) {
        platform().showMessage(QStringLiteral("Preset not saved: the panel knows %1 of the "
                                              "instrument's %2 settings. Refresh first.")
                                   .arg(settings)
                                   .arg(state::kSettingCount));
        return false;
    }
    // Serial 0 stands for unknown and is stored as an empty string, the same form Presets1Click
    // hands to the dialog.
    const TIdentity id = currentIdentity();
    PresetStore store;
    QString error;
    if (!store.save(name, lines, id.InstrumentModel,
                    id.InstrumentSerial ? QString::number(id.InstrumentSerial) : QString(),
                    QDateTime::currentDateTime(), error)) {
        platform().showMessage(QStringLiteral("Preset not saved: %1").arg(error));
        return false;
    }
    return true;
}

void TMainForm::recallPreset(const QString &name)
{
    if (refusedWhileHeld())
        return;
    PresetStore store;
    QStringList lines;
    QString error;
    if (!store.load(name, lines, error)) {
        platform().showMessage(error);
        return;
    }
    const QString what = QStringLiteral("the preset %1").arg(name);
    if (lines.isEmpty() || !confirmRestore(what, lines))
        return;
    // Set only after the operator has confirmed, so a declined recall leaves no label behind for
    // some other restore.
    m_undoLabel = QStringLiteral("Recall Preset %1").arg(name);
    restoreSettingsLines(lines, state::Source::Preset);
}

void TMainForm::Presets1Click(QObject *)
{
    PresetStore store;
    const int serial = currentIdentity().InstrumentSerial;
    TPresetsDialog dialog(
        store, serial ? QString::number(serial) : QString(),
        [this](const QString &name) { return savePreset(name); }, this);
    // The recall waits until the dialog has closed, because it opens a confirmation of its own and
    // then sends lines.
    const bool recall =
        platform().execDialog(dialog) == QDialog::Accepted && !dialog.recallName().isEmpty();
    // Done however the dialog ended: a preset saved through the callback stays saved even when
    // nothing is recalled.
    showSlotNames();
    if (recall)
        recallPreset(dialog.recallName());
}

void TMainForm::showSlotNames()
{
    const int serial = currentIdentity().InstrumentSerial;
    if (serial == 0)
        return;
    const QStringList names = PresetStore().slotNames(QString::number(serial));
    // In slot order, as the loop pairs slot 1 with index 0 and slot 6 with index 5.
    QAction *const save[] = {N11, N21, N31, N41, N51, N61};
    QAction *const recall[] = {N12, N22, N32, N42, N52, N62};
    for (int slot = 1; slot <= 6; ++slot) {
        // A copy, because replace changes it in place. The list is indexed by slot number, and
        // value() gives an empty string where it is too short. An ampersand is doubled, or the
        // menu would take it as a shortcut mark: slot 3 named A&B becomes "3  A&&B".
        QString name = names.value(slot);
        const QString text =
            name.isEmpty()
                ? QString::number(slot)
                : QStringLiteral("%1  %2").arg(slot).arg(name.replace(u'&', QStringLiteral("&&")));
        save[slot - 1]->setText(text);
        recall[slot - 1]->setText(text);
    }
}

// ---- undo -------------------------------------------------------------

void TMainForm::noteEditForUndo(state::SettingKey key, const QString &line)
{
    m_undo.editQueued(state::settingName(key), line, previousLine(*m_record, key));
}

void TMainForm::updateUndoActions()
{
    // Redo1 needs no test of its own, since bindSetup makes both items before anything calls this
    // again.
    if (!Undo1)
        return;
    Undo1->setEnabled(m_undo.canUndo());
    Undo1->setText(m_undo.canUndo() ? QStringLiteral("Undo %1").arg(m_undo.nextUndo().label)
                                    : QStringLiteral("Undo"));
    // With an empty tooltip, QAction falls back to the item's text.
    Undo1->setToolTip(m_undo.canUndo() ? m_undo.nextUndo().cannotUndo : QString());
    Redo1->setEnabled(m_undo.canRedo());
    Redo1->setText(m_undo.canRedo() ? QStringLiteral("Redo %1").arg(m_undo.nextRedo().label)
                                    : QStringLiteral("Redo"));
}

bool TMainForm::applySettingsStep(const QStringList &lines, const QString &what,
                                  const QString &note)
{
    // Asks the instrument who it is before anything else, so that a step is not applied to another
    // one without the operator's consent.
    const std::optional<TIdentity> heard = identifyBeforeSending();
    if (!heard || !confirmInstrumentFor(currentIdentity(), *heard, what))
        return false;
    // The differences serve only the preview; on acceptance the whole list is sent, even when
    // nothing shown would change.
    const QList<SettingChange> changes = settingsChanges(m_record->shownLines(), lines);
    QString question = changes.isEmpty()
                           ? QStringLiteral("%1 changes nothing the panel shows.").arg(what)
                           : QStringLiteral("%1 changes %2 %3:")
                                 .arg(what)
                                 .arg(changes.size())
                                 .arg(changes.size() == 1 ? QStringLiteral("setting")
                                                          : QStringLiteral("settings"));
    if (!note.isEmpty())
        question += u'\n' + note;
    TRestorePreviewDialog preview(question, changes, this, what, QStringLiteral("After"));
    if (platform().execDialog(preview) != QDialog::Accepted)
        return false;
    const int sentBefore = m_restoreLinesSent;
    restoreSettingsLines(lines, state::Source::Undo);
    // Tells the caller whether to move the history. If the count goes from 40 to 43 the step is
    // taken as done, even if the restore stopped early; if it stays at 40 the step remains
    // available. This relies on restoreSettingsLines not resetting the count.
    return m_restoreLinesSent > sentBefore;
}

void TMainForm::Undo1Click(QObject *)
{
    if (!m_undo.canUndo() || refusedWhileHeld())
        return;
    // Copied, so the lines and label stay valid while the history changes below.
    const state::UndoStep step = m_undo.nextUndo();
    if (step.kind == state::UndoStep::Kind::Edit) {
        // Through the queue as any line, and read back after it.
        queueLine(step.before.front(), {state::Source::Undo});
        // The history moves as soon as the line is queued, without waiting for the reply; a step
        // of many settings moves it only once a line was sent.
        m_undo.undone();
    } else if (applySettingsStep(step.before, QStringLiteral("Undo %1").arg(step.label),
                                 step.cannotUndo)) {
        m_undo.undone();
    }
    updateUndoActions();
}

void TMainForm::Redo1Click(QObject *)
{
    if (!m_undo.canRedo() || refusedWhileHeld())
        return;
    const state::UndoStep step = m_undo.nextRedo();
    if (step.kind == state::UndoStep::Kind::Edit) {
        // Redo is recorded under the same source as undo, so the record does not tell the two
        // apart.
        queueLine(step.after.front(), {state::Source::Undo});
        m_undo.redone();
    } else if (applySettingsStep(step.after, QStringLiteral("Redo %1").arg(step.label), {})) {
        m_undo.redone();
    }
    updateUndoActions();
}

// ---- memory between runs ------------------------------------------------

void TMainForm::useMemory(std::unique_ptr<PanelMemory> memory)
{
    m_memory = std::move(memory);
    if (!m_memory)
        return;
    m_memory->load();
    // Offered in the terminal's list, never sent by themselves.
    const QString shown = SendEdit->currentText();
    for (const QString &line : m_memory->history())
        SendEdit->addItem(line);
    // Filling the list may select an item and overwrite what the operator had typed, so the text
    // is put back.
    SendEdit->setTextWithoutItem(shown);
    showSlotNames();
}
