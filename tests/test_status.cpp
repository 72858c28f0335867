// Run control and status polling: Run/Stop lines and the animation, the poll's
// queries per page and firmware, the latched fault label, the counters.
#include "panelfixture.h"

#include "panel/AutoSizeLabel.h"
#include "panel/SelectionList.h"
#include "panel/StatusLogic.h"
#include "tools/CountersWindow.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>

#include <functional>

TEST(StatusTexts, CounterLabelsUseTheirFixedFormats)
{
    EXPECT_EQ(shotCountText(5), "Count:          5");
    EXPECT_EQ(shotCountText(0), "Count:          0");
    // The number is right-aligned in ten places, and the largest 32-bit count fills them exactly,
    // so the label keeps its length from 0 up to this value.
    EXPECT_EQ(shotCountText(4294967295u), "Count: 4294967295");
    EXPECT_EQ(periodText(0.0), "P: 0.0000000000");
    EXPECT_EQ(periodText(1e-3), "P: 0.0010000000");
    // Ten decimals are shown whatever the size of the period: 2.5e-7 becomes 0.0000002500, and
    // larger values just grow on the left.
    EXPECT_EQ(periodText(2.5e-7), "P: 0.0000002500");
    EXPECT_EQ(periodText(123.25), "P: 123.2500000000");
    EXPECT_EQ(periodText(-1.0), "P: -1.0000000000");
}

TEST(StatusTexts, FaultTexts)
{
    EXPECT_EQ(faultText(1), "Over Current Error");
    EXPECT_EQ(faultText(2), "Over Temperature Error");
    EXPECT_EQ(faultText(3), "Fan Failure");
    // Codes outside 1 to 3 have no text, including 0 and negative ones.
    EXPECT_TRUE(faultText(0).isEmpty());
    EXPECT_TRUE(faultText(4).isEmpty());
    EXPECT_TRUE(faultText(-1).isEmpty());
}

namespace
{

class Status : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        // Set after the base fixture's SetUp, so nothing done there can replace it. With 2 the
        // poll asks for faults; tests of older firmware write 1 over it.
        FirmwareMajor = 2;
    }

    // Runs one poll by calling the timer's handler directly, without waiting for the timer. The
    // wire record is cleared first, so the result holds the lines of this poll and not those of
    // earlier steps.
    QStringList pollLines()
    {
        clearWire();
        form->StatusTimerTimer();
        return newWireLines();
    }

    bool animating() const { return form->PulseMovie->state() == QMovie::Running; }
};

} // namespace

TEST_F(Status, RunAndStopTurnTheButtonAndTheAnimationAtOnce)
{
    form->RunStopbtn->click();
    EXPECT_TRUE(form->InstrumentRunning);
    EXPECT_EQ(form->RunStopbtn->text(), "Stop");
    EXPECT_TRUE(animating());
    // isHidden() reports whether the label itself was hidden, so it works even when the window
    // around it is not on the screen, where isVisible() would be false in both states.
    EXPECT_FALSE(form->PulseAnimate->isHidden());
    // The click changed the button and animation at once but left its line in the queue. The tick
    // sends it, which is why the wire is looked at after this call.
    tick();
    EXPECT_EQ(newWireLines(), QStringList{":PULS0:STAT ON"});

    form->RunStopbtn->click();
    EXPECT_FALSE(form->InstrumentRunning);
    EXPECT_EQ(form->RunStopbtn->text(), "Run");
    EXPECT_FALSE(animating());
    EXPECT_TRUE(form->PulseAnimate->isHidden());
    // A stopped animation has to rest on this frame, not on the one it happened to reach.
    EXPECT_EQ(form->PulseMovie->currentFrameNumber(), 5);
    tick();
    EXPECT_EQ(newWireLines(), QStringList{":PULS0:STAT OFF"});
}

TEST_F(Status, ThePollFollowsTheInstrumentsRunState)
{
    // Run pressed, but the line never left: the instrument says 0.
    form->RunStopbtn->click();
    // No tick() comes before this, so the Run line is still waiting and the instrument answers
    // that it is stopped. That answer overrides what the button had shown.
    form->StatusTimerTimer();
    EXPECT_FALSE(form->InstrumentRunning);
    EXPECT_EQ(form->RunStopbtn->text(), "Run");
    EXPECT_TRUE(form->PulseAnimate->isHidden());
    EXPECT_EQ(form->PulseMovie->currentFrameNumber(), 5);

    // Started without the button.
    SendCommand(":PULS0:STAT ON");
    // The instrument now runs while the window still says Run. The poll has to bring the flag, the
    // button and the animation over together.
    form->StatusTimerTimer();
    EXPECT_TRUE(form->InstrumentRunning);
    EXPECT_EQ(form->RunStopbtn->text(), "Stop");
    EXPECT_TRUE(animating());
    EXPECT_FALSE(form->PulseAnimate->isHidden());
}

TEST_F(Status, PollQueriesDependOnPageCountersAndFirmware)
{
    // The rows spell out one rule: run state first, then on the options page the counters that are
    // switched on, then faults from firmware 2 on. The lines are compared in that order.
    struct {
        const char *name;
        int page, firmwareMajor, shot, period;
        QStringList lines;
    } const rows[] = {
        {"system page", 0, 2, 1, 1, {":PULS0:STAT?", "*ERS?"}},
        {"system page, old firmware", 0, 1, 1, 1, {":PULS0:STAT?"}},
        {"options page",
         1,
         2,
         1,
         1,
         {":PULS0:STAT?", ":PULS0:COUN:COUN?", ":PULS0:EXTP:PER?", "*ERS?"}},
        {"options page, shot counter only", 1, 1, 1, 0, {":PULS0:STAT?", ":PULS0:COUN:COUN?"}},
        {"options page, period counter only",
         1,
         2,
         0,
         1,
         {":PULS0:STAT?", ":PULS0:EXTP:PER?", "*ERS?"}},
        {"options page, counters off", 1, 1, 0, 0, {":PULS0:STAT?"}},
    };
    for (const auto &r : rows) {
        // The page is changed before pollLines() clears the record, so lines the change itself
        // might send do not count as part of the poll.
        form->SystemPageControl->setCurrentIndex(r.page);
        FirmwareMajor = r.firmwareMajor;
        form->ShotCounterEnabled = r.shot;
        form->PeriodCounterEnabled = r.period;
        EXPECT_EQ(pollLines(), r.lines) << r.name;
    }
    EXPECT_EQ(form->ShotCountlbl->text(), "Count:          0");
    // The form of the period is checked and not its value: one digit before the point and ten
    // after it.
    EXPECT_TRUE(QRegularExpression("^P: \\d\\.\\d{10}$").match(form->PCountlbl->text()).hasMatch())
        << form->PCountlbl->text().toStdString();
}

TEST_F(Status, WhileCountersIsShownThePollReadsThemOnEveryPageAndPlotsThem)
{
    // The page where the poll reads no counters by itself, so the counter queries below can be put
    // down to the open counters window.
    form->SystemPageControl->setCurrentIndex(0);
    form->ShotCounterEnabled = 1;
    form->PeriodCounterEnabled = 1;
    form->Counters1Click(form->Counters1);
    ASSERT_TRUE(form->countersPlotted());
    EXPECT_EQ(pollLines(),
              (QStringList{":PULS0:STAT?", ":PULS0:COUN:COUN?", ":PULS0:EXTP:PER?", "*ERS?"}));
    form->ShotCounterEnabled = 0;
    // With the shot counter off its query drops out, but the poll still adds a sample, one that
    // has a period and no count.
    EXPECT_EQ(pollLines(), (QStringList{":PULS0:STAT?", ":PULS0:EXTP:PER?", "*ERS?"}));
    const CounterSeries &series = form->CountersForm->series();
    ASSERT_EQ(series.samples().size(), 2u);
    EXPECT_TRUE(series.samples().front().count);
    EXPECT_FALSE(series.samples().back().count); // not read: not plotted as 0

    form->CountersForm->hide();
    form->ShotCounterEnabled = 1;
    // Hiding the window brings back the short poll of this page, although both counters are
    // switched on again, and no third sample is added.
    EXPECT_EQ(pollLines(), (QStringList{":PULS0:STAT?", "*ERS?"}));
    EXPECT_EQ(series.samples().size(), 2u);
}

TEST_F(Status, DemoModeStopsThePollAtItsFirstTick)
{
    DemoMode = true;
    // Started here so that the check for an inactive timer proves the poll stopped it, and not
    // that it never ran.
    form->StatusTimer->start();
    EXPECT_TRUE(pollLines().isEmpty());
    EXPECT_FALSE(form->StatusTimer->isActive());
}

// The port opened on demand (demonstration mode) does not open: the box's
// text stops at its colon, the status line says why.
TEST_F(Status, PortThatDoesNotOpenIsExplainedBesideItsBox)
{
    // Closed first, so that sending the next line has to open a port again; with COM7 missing from
    // the folder, that attempt fails.
    form->ComPort->Close();
    form->ComPort->setShowErrors(true);
    form->ComPort->setPort(7); // no COM7 in the port folder
    platform.answers = {MsgButton::Abort};
    form->QueuedCommandToPort(":PULS1:STAT 1");
    // Queueing alone does not open the port. The tick tries to send the line, and the box and the
    // status text come from that attempt.
    tick();
    EXPECT_EQ(platform.messages, QStringList{"Error opening COM7: "});
    const QString status = form->LinkStatusLabel->text();
    EXPECT_TRUE(status.startsWith("Error opening COM7")) << status.toStdString();
    EXPECT_TRUE(status.contains("no such device")) << status.toStdString();
}

TEST_F(Status, CounterAndUpdateHandlersSendTheirLines)
{
    // The rows share one window and depend on their order. Each "off" undoes the "on" before it,
    // and setting a box to the state it already has would send nothing.
    struct {
        const char *name;
        std::function<void(TMainForm &)> edit;
        QStringList lines;
    } const cases[] = {
        {"shot counter on",
         [](TMainForm &f) { f.ShotCountEnbl->setChecked(true); },
         {":PULS0:COUN:STAT 1"}},
        {"shot counter off",
         [](TMainForm &f) { f.ShotCountEnbl->setChecked(false); },
         {":PULS0:COUN:STAT 0"}},
        {"source channel C",
         [](TMainForm &f) {
             // Changing the index is followed by OnChange raised by hand, and the handler turns
             // the index into a name: 3 gives CHC and 0 gives T0.
             f.ShotCountSel->setCurrentIndex(3);
             emit f.ShotCountSel->OnChange(f.ShotCountSel);
         },
         {":PULS0:COUN:SOUR CHC"}},
        {"source T0",
         [](TMainForm &f) {
             f.ShotCountSel->setCurrentIndex(0);
             emit f.ShotCountSel->OnChange(f.ShotCountSel);
         },
         {":PULS0:COUN:SOUR T0"}},
        {"period counter on",
         [](TMainForm &f) { f.PeriodCounterEn->setChecked(true); },
         {":PULS0:EXTP:STAT ON"}},
        {"period counter off",
         [](TMainForm &f) { f.PeriodCounterEn->setChecked(false); },
         {":PULS0:EXTP:STAT OFF"}},
        {"auto update on",
         [](TMainForm &f) { f.PCAutoEn->setChecked(true); },
         {":PULS0:EXTP:AUT ON"}},
        {"auto update off",
         [](TMainForm &f) { f.PCAutoEn->setChecked(false); },
         {":PULS0:EXTP:AUT OFF"}},
        {"periods to average",
         [](TMainForm &f) { f.PCountadj->setValue(7); },
         {":PULS0:EXTP:NCOU 7"}},
        {"period clear", [](TMainForm &f) { f.PCountClear->click(); }, {":PULS0:EXTP:CL"}},
        {"update disabled at first", [](TMainForm &f) { f.SynchUpdatebtn->click(); }, {}},
        {"synchronous update",
         [](TMainForm &f) { f.SynchEnable->setChecked(true); },
         {":SYST:UPD:AUTO 0"}},
        {"update now", [](TMainForm &f) { f.SynchUpdatebtn->click(); }, {":SYST:UPD:EX"}},
        {"automatic update",
         [](TMainForm &f) { f.SynchEnable->setChecked(false); },
         {":SYST:UPD:AUTO 1"}},
        {"update disabled again", [](TMainForm &f) { f.SynchUpdatebtn->click(); }, {}},
    };
    for (const auto &c : cases) {
        clearWire();
        // The edit puts its line in the queue and the tick sends it. For the rows with an empty
        // list the update button is disabled, and Qt's click() does nothing on a disabled button.
        c.edit(*form);
        tick();
        EXPECT_EQ(newWireLines(), c.lines) << c.name;
    }
    // No poll has run since the clear, so the label still shows the dashes. The values below are
    // those left by the last row that touched each setting.
    EXPECT_EQ(form->PCountlbl->text(), "P: ----");
    EXPECT_EQ(form->ShotCountSource, 0);
    EXPECT_EQ(form->PeriodsToAverage, 7);
    EXPECT_EQ(form->SyncUpdateAuto, 1);
}

TEST_F(Status, ClearSendsTheClearBeforeReadingTheCount)
{
    form->SystemPageControl->setCurrentIndex(1);
    form->QueuedCommandToPort(":PULS0:COUN:SOUR CHA"); // waiting before the click
    clearWire();
    // There is no tick() after this click, so it has to empty the queue itself. The waiting line
    // goes first, then the clear, then the query; reading before the clear was sent would show the
    // old count.
    form->ClearShotCount->click();
    EXPECT_EQ(newWireLines(),
              (QStringList{":PULS0:COUN:SOUR CHA", ":PULS0:COUN:CL", ":PULS0:COUN:COUN?"}));
    EXPECT_EQ(form->ShotCountlbl->text(), "Count:          0");
    EXPECT_EQ(form->CommandCount(), 0);
}

namespace
{

struct FaultCase {
    int code;
    const char *text;
};

// Runs the fixture once for each fault code, handing the code to the simulator as it starts, so
// the fault is there before the first poll.
class FaultPoll : public Status, public ::testing::WithParamInterface<FaultCase>
{
protected:
    QStringList simulatorArguments() const override
    {
        return {"--fault", QString::number(GetParam().code)};
    }
};

} // namespace

// The first poll asks for faults and keeps the code. From then on *ERS? is no longer sent, and
// each poll flips the label: shown, hidden, shown.
TEST_P(FaultPoll, AFaultIsLatchedAndBlinksWithoutFurtherQueries)
{
    ASSERT_TRUE(form->ErrorLabel->isHidden());
    EXPECT_EQ(pollLines(), (QStringList{":PULS0:STAT?", "*ERS?"}));
    EXPECT_EQ(form->FaultCode, GetParam().code);
    EXPECT_EQ(form->ErrorLabel->text(), GetParam().text);
    EXPECT_FALSE(form->ErrorLabel->isHidden());

    EXPECT_EQ(pollLines(), QStringList{":PULS0:STAT?"});
    EXPECT_TRUE(form->ErrorLabel->isHidden());
    EXPECT_EQ(pollLines(), QStringList{":PULS0:STAT?"});
    EXPECT_FALSE(form->ErrorLabel->isHidden());
}

// Code 9 has no fault text of its own. The label then reads "Error Label", but the code is still
// kept and the label blinks like the others.
INSTANTIATE_TEST_SUITE_P(Codes, FaultPoll,
                         ::testing::Values(FaultCase{1, "Over Current Error"},
                                           FaultCase{2, "Over Temperature Error"},
                                           FaultCase{3, "Fan Failure"},
                                           FaultCase{9, "Error Label"}));

TEST_F(Status, OldFirmwareNeverAsksForFaults)
{
    // Replaces the 2 from SetUp. Three polls are run because a single one would not show a fault
    // query that starts later.
    FirmwareMajor = 1;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pollLines(), QStringList{":PULS0:STAT?"});
    EXPECT_TRUE(form->ErrorLabel->isHidden());
}
