// Timing editors on the window: what a mouse change, Enter, Escape and a
// resolution change put on the wire.
#include "panelfixture.h"

#include "panel/SelectionList.h"

#include "widgets/plussped.h"
#include <QLabel>

#include <QTest>

#include <ostream>

// Readable lines in failure messages.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

class TimingPanel : public PanelFixture
{
protected:
    // The editors as a read-back from an instrument at this resolution
    // leaves them, with the given stored values shown.
    void readBackAt(double step, double period = 1e-6, double delay = 0.0, double width = 200e-9)
    {
        ChannelCount = 6;
        form->ResolutionSel->setCurrentIndex(step == 4e-9 ? 0 : 1);
        form->ResolutionStep = step;
        form->PeriodAdj->setMinValue(step == 4e-9 ? 5.2e-8 : 5e-8);
        form->SetResolution();
        form->SetRanges();
        form->SystemPeriod = period;
        form->PeriodAdj->setValue(period);
        for (int n = 1; n <= 6; ++n) {
            ChannelStates[n].Delay = delay;
            ChannelStates[n].Width = width;
            form->ChDelayAdj[n]->setValue(delay);
            form->ChWidthAdj[n]->setValue(width);
        }
        tick();
        clearWire();
    }

    // A value typed into the editor: no mouse button down, nothing sent.
    void type(TPlusSpinEdit *editor, double value)
    {
        platform.primaryDown = false;
        editor->setValue(value);
    }

    void mouseStep(TPlusSpinEdit *editor, bool up)
    {
        platform.primaryDown = true;
        up ? editor->StepUp() : editor->StepDown();
        platform.primaryDown = false;
    }

    // A key pressed and already let go when its event is handled, as a
    // quick press meets a panel busy with a slow exchange.
    void press(TPlusSpinEdit *editor, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        platform.heldKeys.clear();
        QTest::keyClick(editor, key, modifiers);
    }

    QStringList sent()
    {
        tick();
        return newWireLines();
    }
};

TEST_F(TimingPanel, MouseStepToATypedOffGridDelayIsSnappedStoredAndSent)
{
    readBackAt(4e-9);
    TPlusSpinEdit *delay = form->ChDelayAdj[1];
    type(delay, 103e-9);
    EXPECT_TRUE(sent().isEmpty());
    mouseStep(delay, true); // 107 ns, 26.75 steps
    EXPECT_EQ(sent(), QStringList{":PULS1:DEL 0.000000108"});
    EXPECT_DOUBLE_EQ(delay->value(), 108e-9);
    EXPECT_DOUBLE_EQ(ChannelStates[1].Delay, 108e-9);
}

TEST_F(TimingPanel, MouseStepToAnOffGridWidthPutsTheStoredWidthBackAndSendsItAgain)
{
    readBackAt(4e-9);
    TPlusSpinEdit *width = form->ChWidthAdj[3];
    type(width, 103e-9);
    mouseStep(width, true);
    EXPECT_EQ(sent(), QStringList{":PULS3:WIDT 0.000000200"});
    EXPECT_DOUBLE_EQ(width->value(), 200e-9);
}

TEST_F(TimingPanel, WidthSteppedDownToItsLimitAt4nsComesBackTo12ns)
{
    readBackAt(4e-9, 1e-6, 0.0, 12e-9);
    TPlusSpinEdit *width = form->ChWidthAdj[2];
    mouseStep(width, false); // 8 ns, held at the 10 ns limit: 2.5 steps
    EXPECT_EQ(sent(), QStringList{":PULS2:WIDT 0.000000012"});
    EXPECT_DOUBLE_EQ(width->value(), 12e-9);
}

TEST_F(TimingPanel, TenNanosecondDigitStepsSnapAt4nsAndPassAt5ns)
{
    readBackAt(4e-9, 100e-9);
    form->PeriodAdj->SetIncExponent(-8);
    mouseStep(form->PeriodAdj, true); // 110 ns = 27.5 steps, to even 28
    EXPECT_EQ(sent(), QStringList{":PULS0:PER 0.000000112"});
    EXPECT_DOUBLE_EQ(form->SystemPeriod, 112e-9);

    readBackAt(5e-9, 100e-9);
    form->PeriodAdj->SetIncExponent(-8);
    mouseStep(form->PeriodAdj, true);
    mouseStep(form->PeriodAdj, true);
    EXPECT_EQ(sent(), (QStringList{":PULS0:PER 0.000000110", ":PULS0:PER 0.000000120"}));
}

TEST_F(TimingPanel, ChangesWithoutTheMouseSendNothing)
{
    readBackAt(5e-9);
    form->PeriodAdj->StepUp();                    // keyboard step
    form->ChDelayAdj[4]->EnterDigit(QChar(u'7')); // typed digit
    form->ChWidthAdj[4]->setValue(300e-9);        // written by code
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_DOUBLE_EQ(form->SystemPeriod, 1e-6);
    EXPECT_DOUBLE_EQ(ChannelStates[4].Width, 200e-9);
}

TEST_F(TimingPanel, EnterSendsAnOnGridValueEveryTimeAndPutsBackAnOffGridOne)
{
    readBackAt(5e-9, 1e-6, 50e-9);
    TPlusSpinEdit *delay = form->ChDelayAdj[1];

    type(delay, 103e-9);
    press(delay, Qt::Key_Return);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_DOUBLE_EQ(delay->value(), 50e-9);

    type(delay, 105e-9);
    press(delay, Qt::Key_Return);
    press(delay, Qt::Key_Return); // unchanged: sent again
    EXPECT_EQ(sent(), (QStringList{":PULS1:DEL 0.000000105", ":PULS1:DEL 0.000000105"}));
    EXPECT_DOUBLE_EQ(ChannelStates[1].Delay, 105e-9);
}

// A value shown but not sent is marked until Enter sends it or Escape puts
// the accepted one back; a refused Enter says why in the status line.
TEST_F(TimingPanel, UnsentValuesAreMarkedAndARefusedEnterSaysWhy)
{
    readBackAt(4e-9, 1e-6, 100e-9);
    TPlusSpinEdit *delay = form->ChDelayAdj[2];
    EXPECT_FALSE(form->editPending(delay));

    type(delay, 150e-9);
    EXPECT_TRUE(form->editPending(delay));
    EXPECT_EQ(delay->toolTip(), "Not sent: Enter sends, Esc restores");
    press(delay, Qt::Key_Return); // off the 4 ns grid
    EXPECT_FALSE(form->editPending(delay));
    EXPECT_EQ(form->LinkStatusLabel->text(), "150 ns is not a multiple of 4 ns — kept 100 ns");

    type(delay, 152e-9);
    EXPECT_TRUE(form->editPending(delay));
    press(delay, Qt::Key_Return);
    EXPECT_EQ(sent(), QStringList{":PULS2:DEL 0.000000152"});
    EXPECT_FALSE(form->editPending(delay));
    EXPECT_TRUE(delay->toolTip().isEmpty());

    type(form->PeriodAdj, 2e-6);
    EXPECT_TRUE(form->editPending(form->PeriodAdj));
    press(form->PeriodAdj, Qt::Key_Escape);
    EXPECT_FALSE(form->editPending(form->PeriodAdj));
}

TEST_F(TimingPanel, EscapePutsTheAcceptedValueBackAndSendsNothing)
{
    readBackAt(4e-9, 400e-9);
    type(form->PeriodAdj, 800e-9);
    press(form->PeriodAdj, Qt::Key_Escape);
    type(form->ChWidthAdj[5], 1e-3);
    press(form->ChWidthAdj[5], Qt::Key_Escape);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_DOUBLE_EQ(form->PeriodAdj->value(), 400e-9);
    EXPECT_DOUBLE_EQ(form->ChWidthAdj[5]->value(), 200e-9);
}

// Every Enter counts once, the keypad's as well, however late its event is
// handled; a key held down meanwhile is not the key being handled.
TEST_F(TimingPanel, EnterAndEscapeAreTheKeysHandledNotTheKeysHeld)
{
    readBackAt(5e-9, 1e-6, 50e-9);
    TPlusSpinEdit *delay = form->ChDelayAdj[3];
    type(delay, 105e-9);
    for (int i = 0; i < 20; ++i)
        press(delay, Qt::Key_Return);
    EXPECT_EQ(sent(), QStringList(20, ":PULS3:DEL 0.000000105"));

    type(form->PeriodAdj, 2e-6);
    press(form->PeriodAdj, Qt::Key_Enter, Qt::KeypadModifier);
    type(form->ChWidthAdj[1], 300e-9);
    press(form->ChWidthAdj[1], Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(sent(), (QStringList{":PULS0:PER 0.000002000", ":PULS1:WIDT 0.000000300"}));

    type(delay, 110e-9);
    platform.heldKeys = {HeldKey::Enter, HeldKey::Escape};
    QTest::keyClick(delay, Qt::Key_5);
    EXPECT_TRUE(sent().isEmpty()) << "a digit typed while Enter is held sends nothing";
}

TEST_F(TimingPanel, OtherKeysNeitherSendNorPutBack)
{
    readBackAt(4e-9);
    type(form->ChDelayAdj[2], 8e-9);
    QTest::keyClick(form->ChDelayAdj[2], Qt::Key_A);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_DOUBLE_EQ(form->ChDelayAdj[2]->value(), 8e-9);
}

TEST_F(TimingPanel, EnteredValuesCarryNineDecimalsAndTheirSign)
{
    readBackAt(4e-9);
    type(form->ChDelayAdj[2], -2.5e-6);
    press(form->ChDelayAdj[2], Qt::Key_Enter);
    type(form->ChWidthAdj[6], 1.0);
    press(form->ChWidthAdj[6], Qt::Key_Enter);
    type(form->PeriodAdj, 1000.0);
    press(form->PeriodAdj, Qt::Key_Enter);
    EXPECT_EQ(sent(), (QStringList{":PULS2:DEL -0.000002500", ":PULS6:WIDT 1.000000000",
                                   ":PULS0:PER 1000.000000000"}));
}

TEST_F(TimingPanel, NegativeDelaysOffTheGridAreSnappedToo)
{
    readBackAt(4e-9, 1e-6, -100e-9);
    mouseStep(form->ChDelayAdj[1], false); // the step of 4 ns lands on a step
    form->ChDelayAdj[1]->SetIncExponent(-8);
    mouseStep(form->ChDelayAdj[1], false); // -114 ns, 28.5 steps, to even -112
    EXPECT_EQ(sent(), (QStringList{":PULS1:DEL -0.000000104", ":PULS1:DEL -0.000000112"}));
}

TEST_F(TimingPanel, ChoosingAResolutionSendsItAndSetsStepsAndPeriodMinimum)
{
    readBackAt(4e-9, 52e-9);
    form->ResolutionSel->setCurrentIndex(1);
    emit form->ResolutionSel->OnChange(form->ResolutionSel);
    EXPECT_EQ(sent(), QStringList{":PULS0:RES 5"});
    EXPECT_EQ(form->ResolutionStep, 5e-9);
    EXPECT_DOUBLE_EQ(form->PeriodAdj->minValue(), 5e-8);
    EXPECT_DOUBLE_EQ(form->PeriodAdj->value(), 52e-9); // not tested or sent again
    for (TPlusSpinEdit *editor : {form->PeriodAdj, form->ChDelayAdj[1], form->ChWidthAdj[6]}) {
        EXPECT_DOUBLE_EQ(editor->increment(), 5e-9) << editor->objectName().toStdString();
        EXPECT_EQ(editor->decimals(), 9);
    }

    // Back to 4 ns: 50 ns is below the new minimum and is lifted to 52 ns.
    form->PeriodAdj->setValue(50e-9);
    form->ResolutionSel->setCurrentIndex(0);
    emit form->ResolutionSel->OnChange(form->ResolutionSel);
    EXPECT_EQ(sent(), QStringList{":PULS0:RES 4"});
    EXPECT_DOUBLE_EQ(form->PeriodAdj->value(), 52e-9);
    EXPECT_DOUBLE_EQ(form->ChDelayAdj[3]->increment(), 4e-9);
}

TEST_F(TimingPanel, SetRangesReachesTheChannelsInUseOnly)
{
    ChannelCount = 0;
    form->SetRanges();
    EXPECT_EQ(form->PeriodAdj->maxValue(), 1000.0);
    EXPECT_EQ(form->ChDelayAdj[1]->minValue(), -1000.0); // as designed

    ChannelCount = 6;
    form->SetRanges();
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(form->ChDelayAdj[n]->minValue(), -4000.0);
        EXPECT_EQ(form->ChDelayAdj[n]->maxValue(), 4000.0);
        EXPECT_EQ(form->ChWidthAdj[n]->minValue(), 1e-8);
        EXPECT_EQ(form->ChWidthAdj[n]->maxValue(), 4000.0);
    }
}

// Before any resolution is known (demonstration mode) only 0 is on the grid;
// a mouse change elsewhere has no step to snap to and sends nothing.
TEST_F(TimingPanel, WithoutAResolutionMouseChangesOfPeriodAndDelayStay)
{
    ASSERT_EQ(form->ResolutionStep, 0.0);
    mouseStep(form->ChDelayAdj[1], false);
    mouseStep(form->PeriodAdj, false);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_DOUBLE_EQ(form->ChDelayAdj[1]->value(), 1000.0 - 1e-8);
}

} // namespace
