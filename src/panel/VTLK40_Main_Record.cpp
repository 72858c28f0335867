// The record of what the instrument holds, as the panel binds it: the lines
// every source queues are entered in it, the lines that reached the
// instrument are followed so that the record learns what they changed, and
// the controls' marks and the timing diagram are drawn from it.
#include "panel/VTLK40_Main.h"

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "panel/ReadMark.h"
#include "protocol/Channels.h"
#include "state/ChangeJournal.h"
#include "state/LineFollow.h"
#include "widgets/plussped.h"

#include <QScopedValueRollback>
#include <QSet>

using state::LineFollow;
using state::Origin;
using state::SettingKey;
using state::Source;

namespace
{

// The controls named in `wanted` under root, each as findChild would find it
// (a direct child first, then the children's trees in order), in one walk:
// the first one found of a name is kept.
void collectNamed(const QObject *root, const QSet<QString> &wanted, QHash<QString, QWidget *> &found)
{
    const QObjectList &children = root->children();
    for (QObject *child : children) {
        if (!child->isWidgetType())
            continue;
        const QString name = child->objectName();
        if (wanted.contains(name) && !found.contains(name))
            found.insert(name, static_cast<QWidget *>(child));
    }
    for (QObject *child : children)
        collectNamed(child, wanted, found);
}

} // namespace

QWidget *TMainForm::controlOf(SettingKey key) const
{
    // Every reply of a read-back and of a script's setting asks this: a
    // search of the whole window by name each time cost more than the
    // exchange itself, and even once a setting the first read-back did.
    // So the first question finds them all in one walk.
    // A setting with no control in the window is not searched for again;
    // one whose control was destroyed is.
    if (m_settingControls.isEmpty() && Client) {
        QSet<QString> wanted;
        for (int i = 0; i < state::kSettingCount; ++i)
            wanted.insert(controlNameOf(state::keyAt(i)));
        QHash<QString, QWidget *> found;
        collectNamed(Client, wanted, found);
        for (int i = 0; i < state::kSettingCount; ++i)
            if (QWidget *control = found.value(controlNameOf(state::keyAt(i))))
                m_settingControls.insert(i, control);
    }
    const auto known = m_settingControls.find(state::indexOf(key));
    if (known == m_settingControls.end())
        return m_settingControls.isEmpty() ? findControlOf(key) : nullptr;
    if (!*known)
        *known = findControlOf(key);
    return *known;
}

QString TMainForm::controlNameOf(SettingKey key)
{
    const char *name = key.isSystem() ? commandInfo(key.systemCmd()).control
                                      : commandInfo(key.channelCmd()).control;
    return key.isSystem() ? QString::fromLatin1(name)
                          : QString::fromLatin1(name) + QString::number(key.channel);
}

QWidget *TMainForm::findControlOf(SettingKey key) const
{
    return Client ? Client->findChild<QWidget *>(controlNameOf(key)) : nullptr;
}

void TMainForm::showSettingState(SettingKey key)
{
    QWidget *control = controlOf(key);
    if (!control)
        return;
    const state::Entry &entry = m_record->entry(key);
    if (entry.state == state::State::NotRead && entry.origin.source != Source::None) {
        readMarkFor(control)->markNotRead();
    } else if (entry.state == state::State::NotSent) {
        readMarkFor(control)->markNotSent();
    } else if (TReadMark *mark = m_readMarks.value(control); mark && !mark->beyondRange()) {
        // A value beyond the control's range stays written over it until read again.
        mark->clear();
    }
    if (auto *editor = qobject_cast<TPlusSpinEdit *>(control))
        updatePendingMark(editor);
}

void TMainForm::showRecord()
{
    for (int i = 0; i < state::kSettingCount; ++i)
        showSettingState(state::keyAt(i));
    cachedStateChanged();
}

void TMainForm::queueLine(const QString &line, Origin origin, std::pair<int, qsizetype> pasteLine)
{
    // Every handler that writes a cache queues its line, also while the
    // read-back suppresses commands: the one place that sees every edit.
    cachedStateChanged();
    const LineFollow follow = state::followOf(line);
    const bool setting = follow.kind == LineFollow::Kind::Setting;
    if (origin.source == Source::Operator) {
        // The panel's own lines set what the control shows: sent, not followed.
        if (!m_commandQueue.add(line))
            return;
        if (const QString argument = line.section(u' ', 1).trimmed();
            setting && !argument.isEmpty()) {
            m_record->lineQueued(follow.setting); // a terminal's line before it is not followed
            noteEditForUndo(follow.setting, line);
            m_record->queued(follow.setting, argument, origin);
        }
        wakeTaskTimer();
        return;
    }
    // Another source's line changes nothing the control shows until the
    // instrument took it and the follow-up read it.
    const int number = setting ? m_record->entry(follow.setting).lines + 1 : 0;
    if (!m_commandQueue.add(line, [this, origin, number, follow, pasteLine](const QString &text) {
            sendQueuedLine(text);
            const bool written = LastCommandSent();
            const bool answered = written && ComPort && !ComPort->TimedOut() && !ExchangesHeld();
            if (follow.kind == LineFollow::Kind::Setting) {
                if (written) {
                    m_record->queued(follow.setting, text.section(u' ', 1).trimmed(), origin);
                    m_record->written(follow.setting);
                }
                // A later line of the same setting is followed by its own query.
                if (m_record->entry(follow.setting).lines > number ||
                    m_paste.laterLineOf(pasteLine.first, pasteLine.second))
                    return;
            }
            followLine(text, origin, written, answered);
        }))
        return;
    if (setting)
        m_record->lineQueued(follow.setting);
    wakeTaskTimer();
}

void TMainForm::followLine(const QString &line, Origin origin, bool written, bool answered)
{
    // Never written: the instrument has what it had (the line is marked not sent).
    if (!written)
        return;
    const LineFollow follow = state::followOf(line);
    switch (follow.kind) {
    case LineFollow::Kind::Nothing:
        return;
    case LineFollow::Kind::RunState:
        // The button shows it as the operator's own click; the poll tells
        // whether the instrument took it.
        m_record->runSent(follow.run, origin);
        showRunState(follow.run);
        m_journal->runStateSent(follow.run, origin);
        return;
    case LineFollow::Kind::Setting:
        // Written but not answered, or the link went since: the instrument
        // may have taken it, and it is read back with everything else.
        if (!answered || !remoteHeldReason().isEmpty()) {
            m_record->mayHaveChanged(follow.setting, origin);
            showSettingState(follow.setting);
            cachedStateChanged();
            return;
        }
        readOneSetting(follow.setting);
        return;
    case LineFollow::Kind::FullReadBack:
        followWithFullReadBack(origin);
        return;
    }
}

void TMainForm::readOneSetting(SettingKey key)
{
    const int failed = m_readBackFailed;
    {
        const QScopedValueRollback readingBack(m_readingBack, true);
        const QScopedValueRollback suppress(SuppressCommands, true);
        if (key.isSystem()) {
            readSystemSetting(key.systemCmd());
        } else {
            readChannelSetting(key.channel, key.channelCmd());
            ChModesEnable(key.channel);
        }
        SetResolution();
        SetRanges();
    }
    // The figures of the last full read-back stay its own.
    m_readBackFailed = failed;
    // A lock taken while it read (a status change) is lifted with it.
    updatePanelLock();
    SettingsImage = m_record->image();
    // The value read is now the one stored: not an edit waiting for Enter.
    refreshPendingMarks(false);
    if (key.isSystem()) {
        // As after the full read-back: a setting these raise is sent.
        SystemModesEnable();
        TriggerModesEnable();
    }
    cachedStateChanged();
}

void TMainForm::followWithFullReadBack(Origin origin)
{
    // Until the read-back arrives nothing the panel shows is known to be the
    // instrument's.
    m_record->allMayHaveChanged(origin);
    showRecord();
    if (m_record->fullReadBackWaiting())
        return;
    if (!m_commandQueue.add(QStringLiteral("(read back)"), [this](const QString &) {
            m_record->setFullReadBackWaiting(false);
            // Held now: the reconnect's read-back reads it.
            if (remoteHeldReason().isEmpty())
                readBackRecalled();
        }))
        return;
    m_record->setFullReadBackWaiting(true);
    wakeTaskTimer();
}

void TMainForm::readBackRecalled()
{
    Initialize();
    // The link went before anything was read: the record still holds the
    // recalled settings not read.
    showRecord();
}

void TMainForm::markSettingsNotRead(int group)
{
    const Origin origin{Source::ReadBack};
    if (group == kAllSettings)
        m_record->allMayHaveChanged(origin);
    else
        m_record->groupMayHaveChanged(group, origin);
    showRecord();
}
