// Channel configuration: the handlers of the channel pages other than the
// timing editors, and the enabling of the count groups by channel mode.
#include "panel/VTLK40_Main.h"

#include "panel/ChannelLogic.h"
#include "panel/CheckListBox.h"
#include "panel/SelectionList.h"
#include "platform/Platform.h"
#include "protocol/Channels.h"
#include "protocol/CommandSet.h"
#include "protocol/NumberText.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QGroupBox>

namespace
{

// A setting line is empty when its word table has no such item: nothing to send.
void queueSetting(TMainForm &form, const QString &line)
{
    if (!line.isEmpty())
        form.QueuedCommandToPort(line);
}

// A count editor's value as the whole number the instrument is sent.
int countOf(QObject *sender)
{
    // A sender that is not a spin editor gives 0. The result is an int, enough for the channel
    // counts, whose editors stop at 1,000,000.
    const auto *editor = qobject_cast<const TPlusSpinEdit *>(sender);
    return editor ? roundCount(editor->value()) : 0;
}

// The item picked in a list; empty while the operator's typed text names no
// item, which is nothing to send yet.
std::optional<int> pickedItem(QObject *sender)
{
    // A sender of another class and a list with index -1 both come back empty, so the handlers
    // need a single test.
    const auto *list = qobject_cast<const TSelectionList *>(sender);
    if (!list || list->currentIndex() < 0)
        return std::nullopt;
    return list->currentIndex();
}

} // namespace

// Runs on every change of the tick, also one made from code. A sender that is no check box or
// belongs to no channel changes nothing and sends nothing.
void TMainForm::SetChEnableState(QObject *Sender)
{
    const auto n = ChannelOfSender(Sender);
    const auto *box = qobject_cast<const QCheckBox *>(Sender);
    if (!n || !box)
        return;
    ChannelStates[*n].EnableState = box->isChecked() ? 1 : 0;
    queueSetting(*this, ChannelSetting(*n, ChannelCmd::Enable, ChannelStates[*n].EnableState));
}

void TMainForm::SetChAmplitude(QObject *Sender)
{
    const auto n = ChannelOfSender(Sender);
    const auto *editor = qobject_cast<const TPlusSpinEdit *>(Sender);
    if (!n || !editor)
        return;
    ChannelStates[*n].Amplitude = editor->value();
    // Sent from the cached field, so the cache and the queued command cannot differ.
    queueSetting(*this, ChannelSetting(*n, ChannelCmd::Amplitude, ChannelStates[*n].Amplitude));
}

void TMainForm::SetChannelMode(QObject *Sender)
{
    const auto n = ChannelOfSender(Sender);
    const auto item = pickedItem(Sender);
    if (!n || !item)
        return;
    // The value is the item's position in kChannelModes, so Burst goes out as 2.
    queueSetting(*this, ChannelSetting(*n, ChannelCmd::Mode, *item));
    ChannelStates[*n].Mode = *item;
    // Comes after Mode has been stored, because ChModesEnable reads the cached mode; called
    // earlier, it would enable the groups of the previous mode.
    ChModesEnable(*n);
}

void TMainForm::SetChannelBurst(QObject *Sender)
{
    if (const auto n = ChannelOfSender(Sender)) {
        ChannelStates[*n].BurstCount = countOf(Sender);
        queueSetting(*this,
                     ChannelSetting(*n, ChannelCmd::BurstCount, ChannelStates[*n].BurstCount));
    }
}

void TMainForm::SetChannelWaitCount(QObject *Sender)
{
    if (const auto n = ChannelOfSender(Sender)) {
        ChannelStates[*n].WaitCount = countOf(Sender);
        queueSetting(*this, ChannelSetting(*n, ChannelCmd::WaitCount, ChannelStates[*n].WaitCount));
    }
}

void TMainForm::SetChannelSyncSource(QObject *Sender)
{
    const auto n = ChannelOfSender(Sender);
    auto *list = qobject_cast<TSelectionList *>(Sender);
    if (!n || !list || list->currentIndex() < 0)
        return;
    // The source is taken from the item's text, not its index, so the wording of the list entries
    // matters here.
    const auto source = findChannelNumber(list->currentText());
    if (!source)
        return;
    // Checked before anything is stored or sent. On a refusal the cache still holds the previous
    // source, which is what the list is put back to.
    if (const auto refusal = syncSourceRefusal(ChannelStates, ChannelCount, *n, *source)) {
        platform().messageDlg(*refusal, MsgKind::Error, {MsgButton::Ok});
        QStringList entries;
        // The texts are collected in list order, so a position in entries is also a position in
        // the list.
        for (int i = 0; i < list->count(); ++i)
            entries << list->itemText(i);
        list->setCurrentIndex(GetChannelIndex(entries, ChannelStates[*n].SyncSource));
        return;
    }
    ChannelStates[*n].SyncSource = *source;
    queueSetting(*this, ChannelSetting(*n, ChannelCmd::SyncSource, *source));
}

void TMainForm::SetChannelPolarity(QObject *Sender)
{
    const auto n = ChannelOfSender(Sender);
    const auto item = pickedItem(Sender);
    if (!n || !item)
        return;
    // The item's position is the value: 0 is Inverted and 1 is Normal.
    queueSetting(*this, ChannelSetting(*n, ChannelCmd::Polarity, *item));
    ChannelStates[*n].Polarity = *item;
}

void TMainForm::SetChannelMux(QObject *Sender)
{
    const auto n = ChannelOfSender(Sender);
    const auto *list = qobject_cast<const TCheckListBox *>(Sender);
    if (!n || !list)
        return;
    // Starts all false, so outputs the list has no item for count as unticked. The loop stops at
    // six items or at the end of the list, whichever comes first.
    bool checked[6] = {};
    for (int i = 0; i < 6 && i < list->count(); ++i)
        checked[i] = list->isChecked(i);
    // The mask is built anew from all the ticks at each click, so it does not depend on which item
    // was changed.
    ChannelStates[*n].MuxMask = muxMaskOf(checked);
    queueSetting(*this, ChannelSetting(*n, ChannelCmd::Mux, ChannelStates[*n].MuxMask));
}

void TMainForm::SetChannelDCOn(QObject *Sender)
{
    if (const auto n = ChannelOfSender(Sender)) {
        ChannelStates[*n].DutyOnCount = countOf(Sender);
        queueSetting(*this,
                     ChannelSetting(*n, ChannelCmd::DutyOnCount, ChannelStates[*n].DutyOnCount));
    }
}

void TMainForm::SetChannelDCOff(QObject *Sender)
{
    if (const auto n = ChannelOfSender(Sender)) {
        ChannelStates[*n].DutyOffCount = countOf(Sender);
        queueSetting(*this,
                     ChannelSetting(*n, ChannelCmd::DutyOffCount, ChannelStates[*n].DutyOffCount));
    }
}

void TMainForm::SetChannelGateMode(QObject *Sender)
{
    const auto n = ChannelOfSender(Sender);
    const auto item = pickedItem(Sender);
    if (!n || !item)
        return;
    // The item's position is the value: 0 Disabled, 1 Active Low, 2 Active High.
    queueSetting(*this, ChannelSetting(*n, ChannelCmd::GateMode, *item));
    ChannelStates[*n].GateMode = *item;
}

// Enables the count groups that the channel's cached mode uses and greys the rest. It sends
// nothing, and reads the control arrays, so BuildControlArrays has to come first.
void TMainForm::ChModesEnable(int chnum)
{
    // Keeps the index inside the panel's channels, since both ChannelStates and the control arrays
    // are read with it.
    if (chnum < 1 || chnum > kPanelChannels)
        return;
    // A mode without an entry leaves the groups as they are.
    const auto groups = channelModeGroups(ChannelStates[chnum].Mode);
    if (!groups)
        return;
    // Each group before its editor; the editor's own Enabled is set too, so
    // it is greyed and ignores input also on its own.
    const auto enable = [](QGroupBox *group, TPlusSpinEdit *editor, bool on) {
        // fillArray leaves null in the slot of a control that does not exist.
        if (group)
            group->setEnabled(on);
        if (editor)
            editor->setEnabled(on);
    };
    enable(ChBurstCountGrp[chnum], ChBurstAdj[chnum], groups->burst);
    // One flag governs both duty cycle groups, so the on and off counts are enabled or greyed
    // together.
    enable(ChDutyOnGrp[chnum], ChDutyOnAdj[chnum], groups->duty);
    enable(ChDutyOffGrp[chnum], ChDutyOffAdj[chnum], groups->duty);
}
