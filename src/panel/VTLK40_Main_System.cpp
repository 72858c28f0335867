// System and trigger configuration: T0 mode and counts, the external
// trigger/gate input, the clocks, and the enabling of their controls.
#include "panel/VTLK40_Main.h"

#include "panel/SelectionList.h"
#include "panel/SystemLogic.h"
#include "protocol/CommandSet.h"
#include "protocol/NumberText.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

namespace
{

// Spin editors hide QWidget's enabling (they stay focusable when greyed), so
// each kind is enabled through its own class.
void enable(QWidget *control, bool on)
{
    control->setEnabled(on);
}

// The overload is picked by the pointer's declared type: a spin editor handed over as a plain
// QWidget* would take the one above and miss its own setEnabled.
void enable(TPlusSpinEdit *control, bool on)
{
    control->setEnabled(on);
}

// The group first, then the controls inside it.
template <class... Controls> void enableGroup(bool on, QGroupBox *group, Controls *...controls)
{
    group->setEnabled(on);
    (enable(controls, on), ...);
}

} // namespace

// SystemMode changes only once a command line exists for the index, so a rejected entry leaves the
// stored mode, the instrument and the enabled groups as they were.
void TMainForm::SystemModeSelChange(QObject *)
{
    const int index = SystemModeSel->currentIndex();
    const QString line = SystemSetting(SystemCmd::Mode, index);
    if (line.isEmpty()) // text typed that names no mode
        return;
    SystemMode = index;
    QueuedCommandToPort(line);
    // Reads SystemMode, so it must come after the assignment above.
    SystemModesEnable();
}

void TMainForm::SysBurstAdjChange(QObject *)
{
    // The rounded count is stored first and the line is built from the stored value, so the
    // panel's copy and the command carry the same number.
    SystemBurstCount = roundUnsignedCount(SysBurstAdj->value());
    QueuedCommandToPort(SystemSetting(SystemCmd::BurstCount, SystemBurstCount));
}

void TMainForm::SysDutyOnAdjChange(QObject *)
{
    SystemDutyOnCount = roundUnsignedCount(SysDutyOnAdj->value());
    QueuedCommandToPort(SystemSetting(SystemCmd::DutyOnCount, SystemDutyOnCount));
}

void TMainForm::SysDutyOffAdjChange(QObject *)
{
    SystemDutyOffCount = roundUnsignedCount(SysDutyOffAdj->value());
    QueuedCommandToPort(SystemSetting(SystemCmd::DutyOffCount, SystemDutyOffCount));
}

void TMainForm::CycleCountAdjChange(QObject *)
{
    DutyCycleCount = roundCount(CycleCountAdj->value());
    QueuedCommandToPort(SystemSetting(SystemCmd::CycleCount, DutyCycleCount));
}

void TMainForm::AutoStartEnblClick(QObject *)
{
    QueuedCommandToPort(SystemSetting(SystemCmd::AutoStart, AutoStartEnbl->isChecked() ? 1 : 0));
}

// Works like SystemModeSelChange: an index that gives no line changes nothing and sends nothing.
void TMainForm::ExtModeSelChange(QObject *)
{
    const int index = ExtModeSel->currentIndex();
    const QString line = SystemSetting(SystemCmd::ExtMode, index);
    if (line.isEmpty())
        return;
    ExtTriggerMode = index;
    QueuedCommandToPort(line);
    // Called after the mode line is queued, since it may queue a period counter OFF of its own,
    // which then follows the new mode.
    TriggerModesEnable();
}

void TMainForm::TrigThresholdAdjChange(QObject *)
{
    // Taken as the editor gives it, without the rounding the counts get.
    TriggerThreshold = TrigThresholdAdj->value();
    QueuedCommandToPort(SystemSetting(SystemCmd::ExtLevel, TriggerThreshold));
}

void TMainForm::TriggerEdgeSelClick(QObject *)
{
    const int index = TriggerEdgeSel->currentIndex();
    const QString line = SystemSetting(SystemCmd::ExtEdge, index);
    if (line.isEmpty())
        return;
    TriggerEdge = index;
    QueuedCommandToPort(line);
}

void TMainForm::GatePolaritySelChange(QObject *)
{
    const int index = GatePolaritySel->currentIndex();
    const QString line = SystemSetting(SystemCmd::ExtPolarity, index);
    if (line.isEmpty())
        return;
    GatePolarity = index;
    QueuedCommandToPort(line);
}

// The choice is not kept in a member here; it goes straight from the list into the command line.
void TMainForm::ClockInputAdjChange(QObject *)
{
    const QString line = SystemSetting(SystemCmd::ClockInput, ClockInputAdj->currentIndex());
    if (!line.isEmpty())
        QueuedCommandToPort(line);
}

void TMainForm::ClockOutputAdjChange(QObject *)
{
    const QString line = SystemSetting(SystemCmd::ClockOutput, ClockOutputAdj->currentIndex());
    if (!line.isEmpty())
        QueuedCommandToPort(line);
}

void TMainForm::SystemModesEnable()
{
    const auto controls = systemModeControls(SystemMode);
    // A mode without a control set leaves every group enabled or greyed as it was.
    if (!controls)
        return;
    enableGroup(controls->burstCount, BurstCountGrp, SysBurstAdj);
    enableGroup(controls->dutyCycle, DutyCycleGrp, SysDutyOnAdj, SysDutyOffAdj);
    enableGroup(controls->cycleCount, DutyCycleCCGrp, CycleCountAdj);
}

// Besides greying controls this can send a command: a mode that rules out the period counter also
// switches a running one off.
void TMainForm::TriggerModesEnable()
{
    const auto controls = triggerModeControls(ExtTriggerMode);
    if (!controls)
        return;
    enableGroup(controls->threshold, ExtThresholdGrp, TrigThresholdAdj);
    enableGroup(controls->gatePolarity, GatePolGrp, GatePolaritySel);
    enableGroup(controls->triggerEdge, ExtTrigEdgGrp, TriggerEdgeSel);
    enableGroup(controls->periodCounter, PeriodCounterGrp, PeriodCounterEn, PCAutoEn, PCountadj,
                PCountClear);
    // The flag limits this to a counter that is on: with PeriodCounterEnabled at 1 the OFF goes
    // out and the flag drops to 0, so the next call in the same mode queues nothing.
    if (controls->periodCounterOff && PeriodCounterEnabled == 1) {
        // Queued here and not left to the check box alone, because setChecked(false) on a box
        // already unchecked signals no change.
        QueuedCommandToPort(SystemSetting(SystemCmd::PeriodCounterState, 0));
        // With the flag at 0 StatusTimerTimer no longer queries the measured period.
        PeriodCounterEnabled = 0;
        // Unchecking runs PeriodCounterEnClick, which says OFF once more.
        PeriodCounterEn->setChecked(false);
    }
}
