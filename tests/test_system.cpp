// System and trigger configuration: operator edits become the exact lines the
// instrument hears, and the mode lists enable only the controls that matter.
#include "panelfixture.h"

#include "panel/SelectionList.h"
#include "panel/SystemLogic.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include <functional>

namespace
{

// What the operator's pick raises; setting the item from code raises nothing.
void pick(TSelectionList *list, int index)
{
    list->setCurrentIndex(index);
    emit list->OnChange(list);
}

// One operator edit and the complete list of lines it may send; an empty list means that nothing
// goes out.
struct EditCase {
    const char *name;
    std::function<void(TMainForm &)> edit;
    QStringList lines;
};

// Gives the tests a form whose external mode list has an entry at index 3, and a way to capture
// the lines of a single edit.
class SystemEdits : public PanelFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the lines below already use the form.
        PanelFixture::SetUp();
        // With three entries, at indices 0 to 2, the added one lands at index 3, which the tests
        // pick by number. A list that already has a fourth entry is left as it is.
        if (form->ExtModeSel->count() <= 3)
            form->ExtModeSel->addItem(QStringLiteral("ReArm"));
    }

    // Returns just what this edit sends: earlier traffic is dropped first, then one tick sends
    // what the edit queued. A line still queued from before would be sent by that tick too, so
    // callers tick after their own preparation.
    QStringList linesOf(const std::function<void(TMainForm &)> &edit)
    {
        clearWire();
        edit(*form);
        tick();
        return newWireLines();
    }
};

} // namespace

TEST_F(SystemEdits, EditsSendTheirExactLines)
{
    // The cases share one form and run in order, so the cached values checked after the loop are
    // those of the last case that touched each setting. The count 4000000000 lies above the signed
    // limit of 2147483647 but below the unsigned one of 4294967295, and must appear in plain
    // digits without an exponent.
    const EditCase cases[] = {
        {"burst count beyond signed 32 bits",
         [](TMainForm &f) { f.SysBurstAdj->setValue(4000000000.0); },
         {":PULS0:BCO 4000000000"}},
        {"duty on count",
         [](TMainForm &f) { f.SysDutyOnAdj->setValue(4000000000.0); },
         {":PULS0:PCO 4000000000"}},
        {"duty off count", [](TMainForm &f) { f.SysDutyOffAdj->setValue(12); }, {":PULS0:OCO 12"}},
        {"cycle count", [](TMainForm &f) { f.CycleCountAdj->setValue(0); }, {":PULS0:CCO 0"}},
        {"threshold at its minimum",
         [](TMainForm &f) { f.TrigThresholdAdj->setValue(0.2); },
         {":PULS0:EXT:LEV 0.20"}},
        {"threshold",
         [](TMainForm &f) { f.TrigThresholdAdj->setValue(15); },
         {":PULS0:EXT:LEV 15.00"}},
        {"auto start on", [](TMainForm &f) { f.AutoStartEnbl->setChecked(true); }, {":SYST:AUT 1"}},
        {"system mode", [](TMainForm &f) { pick(f.SystemModeSel, 1); }, {":PULS0:MOD SING"}},
        {"edge", [](TMainForm &f) { pick(f.TriggerEdgeSel, 1); }, {":PULS0:EXT:EDG RIS"}},
        {"gate polarity",
         [](TMainForm &f) { pick(f.GatePolaritySel, 1); },
         {":PULS0:EXT:POL HIGH"}},
        {"external mode is set without its E",
         [](TMainForm &f) { pick(f.ExtModeSel, 3); },
         {":PULS0:EXT:MOD REARM"}},
        {"clock input first", [](TMainForm &f) { pick(f.ClockInputAdj, 0); }, {":PULS0:ICL SYS"}},
        {"clock input 25 MHz", [](TMainForm &f) { pick(f.ClockInputAdj, 3); }, {":PULS0:ICL 25"}},
        {"clock input last", [](TMainForm &f) { pick(f.ClockInputAdj, 9); }, {":PULS0:ICL 100"}},
        {"clock output first", [](TMainForm &f) { pick(f.ClockOutputAdj, 0); }, {":PULS0:OCL T0"}},
        {"clock output 40 MHz", [](TMainForm &f) { pick(f.ClockOutputAdj, 5); }, {":PULS0:OCL 40"}},
        {"typed text naming no mode sends nothing",
         [](TMainForm &f) {
             // Leaves text in the field that belongs to no entry, then raises the event by hand,
             // as pick() does for a real entry.
             f.SystemModeSel->setTextWithoutItem(QStringLiteral("Sometimes"));
             emit f.SystemModeSel->OnChange(f.SystemModeSel);
         },
         {}},
    };
    for (const EditCase &c : cases)
        EXPECT_EQ(linesOf(c.edit), c.lines) << c.name;

    // Set by the first case and not touched by the duty and cycle counts that follow.
    EXPECT_EQ(form->SystemBurstCount, 4000000000u);
    // The threshold cases ran 0.2 and then 15, so 15 remains. It has an exact binary form, so
    // plain equality is enough here.
    EXPECT_EQ(form->TriggerThreshold, 15.0);
    EXPECT_EQ(form->SystemMode, 1) << "an unknown mode keeps the cached one";
    EXPECT_EQ(form->ExtTriggerMode, 3);
}

TEST_F(SystemEdits, SystemModeEnablesItsCounts)
{
    // The order of the rows matters: burst comes on first, duty cycle must then switch it off, and
    // the normal mode must switch the duty controls off again. Starting with the normal mode would
    // not show that anything gets disabled.
    struct {
        int mode;
        const char *token;
        bool burst, duty, cycles;
    } const rows[] = {
        {2, "BURS", true, false, false},
        {3, "DCYC", false, true, true},
        {0, "NORM", false, false, false},
        {1, "SING", false, false, false},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(linesOf([&](TMainForm &f) { pick(f.SystemModeSel, r.mode); }),
                  QStringList{QStringLiteral(":PULS0:MOD ") + r.token});
        EXPECT_EQ(form->BurstCountGrp->isEnabled(), r.burst) << r.mode;
        EXPECT_EQ(form->SysBurstAdj->isEnabled(), r.burst) << r.mode;
        EXPECT_EQ(form->DutyCycleGrp->isEnabled(), r.duty) << r.mode;
        EXPECT_EQ(form->SysDutyOnAdj->isEnabled(), r.duty) << r.mode;
        EXPECT_EQ(form->SysDutyOffAdj->isEnabled(), r.duty) << r.mode;
        EXPECT_EQ(form->DutyCycleCCGrp->isEnabled(), r.cycles) << r.mode;
        EXPECT_EQ(form->CycleCountAdj->isEnabled(), r.cycles) << r.mode;
    }
}

TEST_F(SystemEdits, ExternalModeEnablesItsControls)
{
    // Mode 3 has no row because it has no enabling of its own; the ReArm test covers it. Going
    // from triggered to gated swaps edge and counter for the gate while the threshold stays on,
    // and the last row turns everything off.
    struct {
        int mode;
        const char *token;
        bool threshold, gate, edge, counter;
    } const rows[] = {
        {1, "TRIG", true, false, true, true},
        {2, "GAT", true, true, false, false},
        {0, "DIS", false, false, false, false},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(linesOf([&](TMainForm &f) { pick(f.ExtModeSel, r.mode); }),
                  QStringList{QStringLiteral(":PULS0:EXT:MOD ") + r.token});
        EXPECT_EQ(form->ExtThresholdGrp->isEnabled(), r.threshold) << r.mode;
        EXPECT_EQ(form->TrigThresholdAdj->isEnabled(), r.threshold) << r.mode;
        EXPECT_EQ(form->GatePolGrp->isEnabled(), r.gate) << r.mode;
        EXPECT_EQ(form->GatePolaritySel->isEnabled(), r.gate) << r.mode;
        EXPECT_EQ(form->ExtTrigEdgGrp->isEnabled(), r.edge) << r.mode;
        EXPECT_EQ(form->TriggerEdgeSel->isEnabled(), r.edge) << r.mode;
        EXPECT_EQ(form->PeriodCounterGrp->isEnabled(), r.counter) << r.mode;
        EXPECT_EQ(form->PeriodCounterEn->isEnabled(), r.counter) << r.mode;
        EXPECT_EQ(form->PCAutoEn->isEnabled(), r.counter) << r.mode;
        EXPECT_EQ(form->PCountadj->isEnabled(), r.counter) << r.mode;
        EXPECT_EQ(form->PCountClear->isEnabled(), r.counter) << r.mode;
    }
}

TEST_F(SystemEdits, ReArmKeepsTheEnablingOfThePreviousMode)
{
    // The two starting modes enable different controls, triggered the edge and counter, gated the
    // gate polarity. A fixed set applied by ReArm could therefore not pass both rounds.
    for (int previous : {1, 2}) {
        pick(form->ExtModeSel, previous);
        // Sends the line of the preparing pick; left in the queue, it would show up in the list
        // that linesOf() returns below.
        tick();
        const bool threshold = form->ExtThresholdGrp->isEnabled();
        const bool gate = form->GatePolGrp->isEnabled();
        const bool edge = form->ExtTrigEdgGrp->isEnabled();
        const bool counter = form->PeriodCounterEn->isEnabled();
        EXPECT_EQ(linesOf([](TMainForm &f) { pick(f.ExtModeSel, 3); }),
                  QStringList{":PULS0:EXT:MOD REARM"});
        EXPECT_EQ(form->ExtThresholdGrp->isEnabled(), threshold);
        EXPECT_EQ(form->GatePolGrp->isEnabled(), gate);
        EXPECT_EQ(form->ExtTrigEdgGrp->isEnabled(), edge);
        EXPECT_EQ(form->PeriodCounterEn->isEnabled(), counter);
    }
}

TEST_F(SystemEdits, DisablingTheInputSwitchesTheRunningPeriodCounterOff)
{
    // The triggered mode comes first because it is the one that enables the counter box.
    pick(form->ExtModeSel, 1);
    form->PeriodCounterEn->setChecked(true);
    tick();
    // Without a running counter the mode change below would have nothing to switch off, so the
    // test stops here if it did not start.
    ASSERT_EQ(form->PeriodCounterEnabled, 1);

    // Once by the mode change and once more by unchecking the box.
    EXPECT_EQ(linesOf([](TMainForm &f) { pick(f.ExtModeSel, 0); }),
              (QStringList{":PULS0:EXT:MOD DIS", ":PULS0:EXTP:STAT OFF", ":PULS0:EXTP:STAT OFF"}));
    EXPECT_EQ(form->PeriodCounterEnabled, 0);
    EXPECT_FALSE(form->PeriodCounterEn->isChecked());
    EXPECT_FALSE(form->PeriodCounterEn->isEnabled());

    // Gated only greys the counter.
    pick(form->ExtModeSel, 1);
    // The first half left the counter unchecked, so it has to be started again before the gated
    // mode is tried.
    form->PeriodCounterEn->setChecked(true);
    tick();
    EXPECT_EQ(linesOf([](TMainForm &f) { pick(f.ExtModeSel, 2); }),
              QStringList{":PULS0:EXT:MOD GAT"});
    // The cached state and the check mark both survive; only the box is disabled, and no OFF line
    // was sent.
    EXPECT_EQ(form->PeriodCounterEnabled, 1);
    EXPECT_TRUE(form->PeriodCounterEn->isChecked());
    EXPECT_FALSE(form->PeriodCounterEn->isEnabled());
}

TEST_F(SystemEdits, DuringAReadBackTheCacheFollowsButNothingIsSent)
{
    SuppressCommands = true;
    form->SysBurstAdj->setValue(1234);
    form->TrigThresholdAdj->setValue(3.3);
    form->CycleCountAdj->setValue(77);
    // The tick runs while the flag is still set, so a line queued in spite of it would have gone
    // out and be seen below.
    tick();
    // Put back before the checks, so that sending works again whatever they find.
    SuppressCommands = false;
    EXPECT_TRUE(newWireLines().isEmpty());
    EXPECT_EQ(form->SystemBurstCount, 1234u);
    EXPECT_DOUBLE_EQ(form->TriggerThreshold, 3.3);
    EXPECT_EQ(form->DutyCycleCount, 77);
}

// Needs no form: the functions take a mode number and give an empty result where no set of
// controls applies. System modes run from 0 to 3, so -1 and 4 lie just outside.
TEST(SystemLogic, UnknownModesLeaveTheControlsAlone)
{
    EXPECT_FALSE(systemModeControls(-1));
    EXPECT_FALSE(systemModeControls(4));
    // Mode 3 is ReArm, a mode that can be picked; its empty result fits the form keeping the
    // previous enabling.
    EXPECT_FALSE(triggerModeControls(3));
    EXPECT_FALSE(triggerModeControls(-1));
    // Disabled asks for the counter to be switched off while gated does not, the same difference
    // the form test above sees on the wire.
    EXPECT_TRUE(triggerModeControls(0)->periodCounterOff);
    EXPECT_FALSE(triggerModeControls(2)->periodCounterOff);
}
