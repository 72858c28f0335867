/*
 * Checks the main window against its design: each test gets a freshly built window, so what one
 * test renames, types or clicks never reaches the next. Table-driven tests look controls up by
 * object name and compare geometry, ranges, items and captions, while the behaviour tests send
 * synthetic keys, wheel turns and clicks and count the signals that come back. Most of this works
 * on a window that is not shown; the wheel and check list tests call show() themselves. Channels
 * are numbered from 1 to 6 throughout, whereas tabs, list items and movie frames count from 0.
 */
#include <gtest/gtest.h>

#include "link/Communication.h"
#include "panel/AutoSizeLabel.h"
#include "panel/CheckListBox.h"
#include "panel/ResponseListSink.h"
#include "panel/SelectionList.h"
#include "panel/VTLK40_Main.h"
#include "widgets/plussped.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include "widgets/TerminalList.h"
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <stdexcept>

namespace
{

struct Window : ::testing::Test {
    // Built with the WindowOnly start before each test body and destroyed after it, as googletest
    // makes a new fixture object per test.
    TMainForm form{TStartup::WindowOnly};

    // Finds a control by object name and type together, so a control of the right name but another
    // class also counts as not found. The failure is recorded without ending the test and null is
    // returned, so callers must check the pointer before using it.
    template <class T = QWidget> T *control(const QString &name)
    {
        T *w = form.findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
};

// Each array's element n names the control of channel n, of the array's kind.
template <class T>
void expectArray(const TControlArray<T> &array, const char *pattern, TMainForm &form)
{
    // Indexed from 0 while channels start at 1, hence n - 1 below: channel 1 belongs to TabChA and
    // channel 6 to TabChF.
    static const char *const pages[] = {"TabChA", "TabChB", "TabChC", "TabChD", "TabChE", "TabChF"};
    for (int n = 1; n <= 6; ++n) {
        T *element = array[n];
        // A fatal assertion leaves only this helper, which is why it must return void. The test
        // goes on with the next array, so one run reports every array that has a gap.
        ASSERT_NE(element, nullptr) << pattern << n;
        EXPECT_EQ(element->objectName(), QString::asprintf(pattern, n));
        QWidget *page = form.findChild<QWidget *>(pages[n - 1]);
        // The page is tested for null first, so a missing tab is reported as a failure instead of
        // crashing. Being an ancestor is enough: the control may sit inside a group on the page.
        EXPECT_TRUE(page && page->isAncestorOf(element)) << pattern << n;
    }
}

} // namespace

TEST_F(Window, TheSixteenControlArraysHoldTheControlsOfTheirChannel)
{
    expectArray(form.ChEnablebox, "ChEnablebox%d", form);
    expectArray(form.ChDelayAdj, "ChDelayAdj%d", form);
    expectArray(form.ChWidthAdj, "ChWidthAdj%d", form);
    expectArray(form.ChModeSel, "ChModeSel%d", form);
    expectArray(form.ChAmplitudeAdj, "ChAmplitudeAdj%d", form);
    expectArray(form.ChBurstAdj, "ChBurstAdj%d", form);
    expectArray(form.ChBurstCountGrp, "ChBurstCountGrp%d", form);
    expectArray(form.ChWaitCountAdj, "ChWaitCountAdj%d", form);
    expectArray(form.ChSyncSourceSel, "ChSyncSourceSel%d", form);
    expectArray(form.ChPolaritySel, "ChPolaritySel%d", form);
    expectArray(form.ChDutyOnAdj, "ChDutyOnAdj%d", form);
    expectArray(form.ChDutyOnGrp, "ChDutyOnGrp%d", form);
    expectArray(form.ChDutyOffAdj, "ChDutyOffAdj%d", form);
    expectArray(form.ChDutyOffGrp, "ChDutyOffGrp%d", form);
    expectArray(form.ChGateModeSel, "ChGateModeSel%d", form);
    expectArray(form.MuxSelect, "MuxSelect%d", form);
    // Index 0 and index 7 lie just outside the valid range 1 to 6. Access must throw there, so a
    // channel number counted from 0 is caught at once.
    EXPECT_THROW(form.ChDelayAdj[0], std::out_of_range);
    EXPECT_THROW(form.ChDelayAdj[7], std::out_of_range);
}

TEST_F(Window, AMissingControlLeavesAnEmptyElementAndAWrongKindIsAnError)
{
    // The arrays are filled by object name, so renaming the control makes it unfindable for the
    // rebuild while the control itself lives on.
    form.MuxSelect[3]->setObjectName("Renamed");
    form.BuildControlArrays();
    // The rebuild has to overwrite the element with null; keeping the earlier pointer would hide
    // that the name no longer matches.
    EXPECT_EQ(form.MuxSelect[3], nullptr);

    // A control of another kind takes over the name the delay array looks for. The real delay
    // editor is renamed next, so that only the wrong one answers to ChDelayAdj2. The names now
    // missing are no cause for the exception, since a missing name merely gives an empty element.
    form.ChBurstCountGrp[2]->setObjectName("ChDelayAdj2");
    form.ChDelayAdj[2]->setObjectName("Renamed2");
    EXPECT_THROW(form.BuildControlArrays(), std::runtime_error);
}

TEST_F(Window, ControlsHaveTheirDesignedPlaceAndSize)
{
    struct Case {
        const char *name;
        // Position and size relative to the parent widget, as x, y, width, height. ChEnablebox4 at
        // 7, 7 is therefore an offset within its parent, not a place in the window.
        QRect geometry;
    };
    const Case cases[] = {
        {"VTLBanner", {0, 0, 619, 73}},
        {"PulseAnimate", {453, 0, 65, 46}},
        {"RunStopbtn", {524, 0, 95, 68}},
        {"SystemPageControl", {0, 76, 619, 230}},
        {"ChannelGrp", {0, 309, 619, 270}},
        {"ChPageControl", {3, 25, 613, 265}},
        {"AdvTermEnCheck", {195, 575, 149, 17}},
        {"TerminalBoxgrp", {0, 593, 493, 121}},
        {"SendEdit", {25, 21, 380, 21}},
        {"SendBtn", {411, 20, 67, 22}},
        {"ResponseList", {26, 45, 452, 70}},
        {"SystemResolutiongrp", {181, 0, 135, 55}},
        {"AutoStartEnbl", {343, 22, 86, 17}},
        {"OffCountGrp", {10, 70, 139, 55}},
        {"ExtTrigEdgGrp", {136, 70, 115, 55}},
        {"Option2Grp", {3, 0, 598, 187}},
        {"PeriodCounterGrp", {170, 20, 140, 156}},
        {"ClockOutgrp", {457, 99, 116, 65}},
        {"ChEnablebox4", {7, 7, 78, 17}},
        {"ChDelayAdj1", {10, 20, 180, 24}},
        {"ChBurstCountGrp5", {212, 85, 115, 55}},
        {"MuxGrp2", {332, 145, 145, 55}},
        {"MuxSelect2", {10, 15, 125, 36}},
        {"ChSyncSourceSel3", {10, 20, 125, 24}},
        {"ChDutyOffGrp6", {482, 85, 115, 55}},
        {"ChGateModeSel1", {10, 20, 95, 24}},
    };
    for (const Case &c : cases) {
        // A missing control has already been recorded as a failure by the lookup, so its row is
        // skipped and the remaining rows are still checked.
        if (QWidget *w = control(c.name)) {
            EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        }
    }
}

// The fault label grows with its text rather than cutting it off.
TEST_F(Window, TheErrorLabelWidensToItsText)
{
    // Position and height are fixed, but the width depends on the font in use, so it is only given
    // lower bounds below.
    EXPECT_EQ(form.ErrorLabel->pos(), QPoint(237, 40));
    EXPECT_EQ(form.ErrorLabel->height(), 33);
    EXPECT_GE(form.ErrorLabel->width(), 130);
    const int before = form.ErrorLabel->width();
    form.ErrorLabel->setText("Over Temperature Error");
    EXPECT_GT(form.ErrorLabel->width(), before);
    // Growing alone would not prove that the text fits, so the width is also measured against the
    // label's own font.
    EXPECT_GE(form.ErrorLabel->width(),
              form.ErrorLabel->fontMetrics().horizontalAdvance("Over Temperature Error"));
}

TEST_F(Window, SpinEditorsHaveTheirDesignedSettings)
{
    struct Case {
        const char *name;
        int decimals;
        // Channels of one kind do not share all settings: ChWaitCountAdj3 goes up to 1000000 but
        // ChWaitCountAdj4 only to 100000, and ChWidthAdj2 starts at 1000 but ChWidthAdj3 at 2e-7.
        // A row for one channel says nothing about the others.
        double increment, minValue, maxValue, value;
        QChar separator;
    };
    // A default-constructed QChar is the null character, which here stands for an editor without a
    // thousands separator.
    const QChar comma(u','), none;
    const Case cases[] = {
        {"PeriodAdj", 9, 1e-8, 2e-7, 1000, 1000, comma},
        {"SysBurstAdj", 0, 1, 1, 4000000000.0, 1000000, comma},
        {"SysDutyOffAdj", 0, 1, 1, 4000000000.0, 1000000, comma},
        {"TrigThresholdAdj", 2, 0.01, 0.2, 15, 2.5, comma},
        {"PCountadj", 0, 1, 1, 15, 1, none},
        {"CycleCountAdj", 0, 1, 0, 1000000, 1000000, comma},
        {"ChDelayAdj2", 9, 1e-8, -1000, 1000, 1000, comma},
        {"ChWidthAdj2", 9, 1e-8, 1e-8, 1000, 1000, comma},
        {"ChWidthAdj3", 9, 1e-8, 1e-8, 1000, 2e-7, comma},
        {"ChAmplitudeAdj1", 2, 0.01, 3.3, 5, 5, comma},
        {"ChAmplitudeAdj2", 2, 0.01, 3.3, 5, 5, none},
        {"ChBurstAdj2", 0, 1, 1, 1000000, 1000000, comma},
        {"ChBurstAdj6", 0, 1, 1, 1000000, 1, none},
        {"ChWaitCountAdj3", 0, 1, 0, 1000000, 1, comma},
        {"ChWaitCountAdj4", 0, 1, 0, 100000, 1, comma},
        {"ChWaitCountAdj6", 0, 1, 0, 100000, 1, none},
        {"ChDutyOnAdj5", 0, 1, 1, 1000000, 1000000, comma},
    };
    for (const Case &c : cases) {
        auto *spin = control<TPlusSpinEdit>(c.name);
        if (!spin)
            continue;
        EXPECT_EQ(spin->decimals(), c.decimals) << c.name;
        // Steps such as 1e-8 have no exact binary form; this comparison allows a difference of a
        // few units in the last place.
        EXPECT_DOUBLE_EQ(spin->increment(), c.increment) << c.name;
        EXPECT_DOUBLE_EQ(spin->minValue(), c.minValue) << c.name;
        EXPECT_DOUBLE_EQ(spin->maxValue(), c.maxValue) << c.name;
        EXPECT_DOUBLE_EQ(spin->value(), c.value) << c.name;
        EXPECT_EQ(spin->thousandSeparator(), c.separator) << c.name;
    }
    // Both border styles occur among the editors, so one example of each is checked.
    EXPECT_EQ(form.PCountadj->borderStyle(), TBorderStyle::bsSingle);
    EXPECT_EQ(form.ChDelayAdj[1]->borderStyle(), TBorderStyle::bsNone);
}

TEST_F(Window, SelectionListsHaveTheirItemsAndInitialSelection)
{
    struct Case {
        const char *name;
        QStringList items;
        int index;
        // Kept apart from the index because a list can show text with no item selected:
        // ResolutionSel shows "4ns" at index -1, and ShotCountSel shows a text that is not among
        // its items at all.
        QString text;
    };
    const Case cases[] = {
        {"SystemModeSel", {"Continuous", "Single Shot", "Burst", "Duty Cycle"}, 0, "Continuous"},
        {"ResolutionSel", {"4ns", "5ns"}, -1, "4ns"},
        {"ExtModeSel", {"Disabled", "Triggered", "Gated"}, 0, "Disabled"},
        {"ShotCountSel", {"T0", "ChA", "ChB", "ChC", "ChD", "ChE", "ChF"}, -1, "ShotCountSel"},
        {"ClockInputAdj",
         {"System", "10MHz", "20MHz", "25Mhz", "30MHz", "40Mhz", "50MHz", "60MHz", "80MHz",
          "100MHz"},
         -1,
         "System"},
        {"ChSyncSourceSel4",
         {"T0", "Ch A", "Ch B", "Ch C", "Ch D", "Ch E", "Ch F", "Ch G", "Ch H"},
         0,
         "T0"},
        {"ChGateModeSel2", {"Disabled", "Active Low", "Active High"}, 0, "Disabled"},
    };
    for (const Case &c : cases) {
        auto *list = control<TSelectionList>(c.name);
        if (!list)
            continue;
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items.append(list->itemText(i));
        EXPECT_EQ(items, c.items) << c.name;
        // An index of -1 means no item is selected, even when the text shown equals one of the
        // items.
        EXPECT_EQ(list->currentIndex(), c.index) << c.name;
        EXPECT_EQ(list->currentText(), c.text) << c.name;
    }
}

TEST_F(Window, InitialStatesAndCaptions)
{
    EXPECT_EQ(form.windowTitle(), "VTL K40 Pulse Generator");
    // isHidden() tells whether the control itself was hidden. isVisible() would be false for every
    // control here, because the window has not been shown.
    EXPECT_TRUE(form.ErrorLabel->isHidden());
    EXPECT_TRUE(form.TerminalBoxgrp->isHidden());
    EXPECT_FALSE(form.TerminalBoxgrp->isEnabled());
    EXPECT_FALSE(form.SynchUpdatebtn->isEnabled());
    EXPECT_FALSE(form.AdvTermEnCheck->isChecked());
    EXPECT_FALSE(form.StatusTimer->isActive());
    // The interval is set although the timer is stopped, so starting it needs no further setup;
    // the unit is milliseconds.
    EXPECT_EQ(form.StatusTimer->interval(), 1000);
    EXPECT_FALSE(form.TaskTimer->isActive());
    for (int n = 1; n <= 6; ++n) {
        EXPECT_TRUE(form.ChEnablebox[n]->isChecked());
        // The letter follows from the channel number: n = 1 gives 'A' + 0, "Ch A" on tab 0, and n
        // = 6 gives "Ch F" on tab 5.
        EXPECT_EQ(form.ChPageControl->tabText(n - 1), QStringLiteral("Ch ") + QChar(u'A' + n - 1));
    }
    EXPECT_EQ(form.SystemPageControl->tabText(0), "System");
    EXPECT_EQ(form.SystemPageControl->tabText(1), "Options");
    EXPECT_EQ(form.SystemPageControl->currentWidget(), form.SystemPage);
    EXPECT_TRUE(form.ResponseList->isReadOnly());
    // Channel 1 has no tool tip where channel 2 has one, so the channels' hints cannot be assumed
    // to be alike.
    EXPECT_EQ(form.ChDutyOnGrp[1]->toolTip(), QString());
    EXPECT_EQ(form.ChDutyOnGrp[2]->toolTip(),
              "Sets channel number of on counts when in channel duty cycle mode");
}

TEST_F(Window, MenuItemsHaveTheirNamesAndCaptions)
{
    const std::pair<const char *, const char *> items[] = {
        {"Exit1", "Exit"},
        {"R1", "Restart App"},
        {"N11", "1"},
        {"N61", "6"},
        {"Default01", "Default 0"},
        {"N12", "1"},
        {"N62", "6"},
        {"Sanitize1", "Sanitize"},
        {"SaveSettingsToFile1", "Save Settings To File"},
        {"RecallSettingsFromFile1", "Restore Settings From File"},
        {"Up1", "Refresh"},
        {"CaptureScreenShot1", "Capture Screen Shot"},
        {"EnableLoggingMenu", "Logging Enabled"},
        {"TimingDiagram1", "Timing Diagram"},
        {"RemoteControl1", "Remote Control"},
        {"ChangeJournal1", "Change Journal"},
        {"Counters1", "Counters"},
        {"WebSite1", "Web Site"},
        {"About1", "About"},
    };
    for (const auto &[name, caption] : items) {
        auto *action = form.findChild<QAction *>(name);
        // This assertion stands in the test body itself, so the first missing item ends the whole
        // test, unlike the lookups through control().
        ASSERT_NE(action, nullptr) << name;
        // The comparison is exact, so an ampersand marking a mnemonic would make it fail.
        EXPECT_EQ(action->text(), caption) << name;
        EXPECT_TRUE(action->shortcut().isEmpty()) << name;
    }
    const std::pair<const char *, const char *> menus[] = {
        {"File1", "File"},
        {"Storage1", "Storage"},
        {"SaveToBin1", "Save To Bin"},
        {"RestoreFromBin1", "Restore From Bin"},
        {"ools1", "Tools"},
        {"Help1", "Help"},
    };
    for (const auto &[name, caption] : menus) {
        auto *menu = form.findChild<QMenu *>(name);
        ASSERT_NE(menu, nullptr) << name;
        EXPECT_EQ(menu->title(), caption) << name;
    }
    EXPECT_EQ(form.SaveToBin1->actions().size(), 6);
    // One more than the save menu: Default01 comes first, with no counterpart for saving.
    EXPECT_EQ(form.RestoreFromBin1->actions().size(), 7);
    EXPECT_EQ(form.RestoreFromBin1->actions().front(), form.Default01);
    // The timing diagram, remote control and the windows that watch the
    // instrument over time come after the Tools menu's own items.
    EXPECT_EQ(form.ools1->actions(),
              (QList<QAction *>{form.Up1, form.CaptureScreenShot1, form.EnableLoggingMenu,
                                form.TimingDiagram1, form.RemoteControl1, form.ChangeJournal1,
                                form.Counters1}));
    EXPECT_TRUE(form.RemoteControl1->isCheckable());
}

TEST_F(Window, TheTerminalStepIsAHundredAndTwentyPixels)
{
    form.SetOuterHeight(TMainForm::kOuterHeight);
    // Height with the terminal folded away, the base for the difference. It is read from the
    // window after the call, since the constants passed in are outer heights.
    const int hidden = form.height();
    form.SetOuterHeight(TMainForm::kOuterHeightTerminal);
    EXPECT_EQ(form.height() - hidden, 120);
    EXPECT_EQ(form.Client->width(), 620);
    // The panel down to the terminal check box stays inside the window.
    form.SetOuterHeight(TMainForm::kOuterHeight);
    // 17 is the check box's designed height, so this maps its lower edge, not its top, into window
    // coordinates.
    const QPoint checkBottom = form.AdvTermEnCheck->mapTo(&form, QPoint(0, 17));
    EXPECT_LE(checkBottom.y(), form.height());
    const QPoint terminalTop = form.TerminalBoxgrp->mapTo(&form, QPoint(0, 0));
    // 121 is the terminal box's designed height. Its lower edge must fit into the folded height
    // plus the 120 pixels gained by unfolding, although the window is folded at this point.
    EXPECT_LE(terminalTop.y() + 121, form.height() + 120);
}

// Selection lists raise their change event only for the operator.
TEST_F(Window, ASelectionListIsSilentWhenSetFromCode)
{
    TSelectionList *list = form.ChModeSel[3];
    QSignalSpy spy(list, &TSelectionList::OnChange);
    // Three ways of setting the list from code: by index, by edit text, and by a text that selects
    // no item. None may raise the change event, or loading settings would look like the operator's
    // choice.
    list->setCurrentIndex(2);
    list->setEditText("Normal");
    list->setTextWithoutItem("Duty Cycle");
    EXPECT_EQ(spy.count(), 0);

    // Gives the key press a known start without adding to the count, so one step down must end at
    // index 1.
    list->setCurrentIndex(0);
    QTest::keyClick(list, Qt::Key_Down); // the operator steps to the next item
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(list->currentIndex(), 1);

    // Typing raises the change once the text names an item: one choice,
    // one change. Text that names none goes back at Enter, with a word.
    QSignalSpy refused(list, &TSelectionList::OnTextRefused);
    list->lineEdit()->clear();
    QTest::keyClicks(list, "Burst");
    // Five keys add a single change: "B" to "Burs" name no item, and only the full "Burst" does.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(list->currentIndex(), 2);
    QTest::keyClick(list, Qt::Key_Backspace);
    // Text that names no item drops the selection at once, yet raises no change; the list still
    // remembers the last choice, as the next key shows.
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_EQ(list->currentText(), "Burs");
    QTest::keyClick(list, Qt::Key_T);
    EXPECT_EQ(spy.count(), 2) << "the same choice again is no change";
    QTest::keyClicks(list, "xyz");
    QTest::keyClick(list, Qt::Key_Return); // Enter adds nothing, raises nothing
    EXPECT_EQ(spy.count(), 2);
    // An editable combo box would by default insert the typed text as a new item at Enter; the
    // list must stay at its four.
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(list->currentIndex(), 2);
    EXPECT_EQ(list->currentText(), "Burst");
    ASSERT_EQ(refused.count(), 1);
    // The signal's second argument carries the refused text as typed, not the text the list went
    // back to.
    EXPECT_EQ(refused.at(0).at(1).toString(), "Burstxyz");

    // Losing the focus does the same; a list that never had an item goes
    // back to its text.
    QSignalSpy resolution(form.ResolutionSel, &TSelectionList::OnChange);
    form.ResolutionSel->lineEdit()->selectAll();
    QTest::keyClicks(form.ResolutionSel, "4n");
    // The event is sent directly because the window is not shown, so moving the focus would not
    // deliver a real one.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(form.ResolutionSel, &focusOut);
    EXPECT_EQ(form.ResolutionSel->currentText(), "4ns");
    // "4ns" comes back as plain text. Although an item of that name exists, it must not become
    // selected, or the starting state would change without a choice.
    EXPECT_EQ(form.ResolutionSel->currentIndex(), -1);
    EXPECT_EQ(resolution.count(), 0);
}

// A wheel turned over a list, focused or not, changes nothing: only a pick
// or an edit changes a live setting.
TEST_F(Window, TheWheelChangesNoSelectionList)
{
    form.show();
    form.ChModeSel[1]->setFocus();
    for (TSelectionList *list : {form.SystemModeSel, form.ChGateModeSel[1], form.ChModeSel[1]}) {
        QSignalSpy spy(list, &TSelectionList::OnChange);
        const int before = list->currentIndex();
        // Two notches down and one up, 120 being one notch. The sum is not zero on purpose of the
        // check: a list at index 0 that followed the wheel would end at 1 and be noticed.
        for (const int delta : {-120, -120, 120}) {
            const QPointF at(5, 5);
            QWheelEvent wheel(at, list->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list, &wheel);
        }
        EXPECT_EQ(list->currentIndex(), before) << list->objectName().toStdString();
        EXPECT_EQ(spy.count(), 0) << list->objectName().toStdString();
        // WheelFocus shares bits with the tab and click policies, so the masked value is compared
        // with the whole constant; a plain non-zero test would also fail lists that take focus by
        // tab or click.
        EXPECT_NE(list->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus)
            << "the wheel takes no focus either";
    }
}

TEST_F(Window, TheTerminalEditReportsEnterAndCtrlBackspace)
{
    // Only the edit's own reporting is looked at here: the terminal handler,
    // which consumes Enter and Ctrl+Backspace, is taken off first.
    QObject::disconnect(form.SendEdit, &TSelectionList::OnKeyPress, &form, nullptr);
    QList<QChar> keys;
    QObject::connect(form.SendEdit, &TSelectionList::OnKeyPress,
                     [&](TSelectionList *, QChar &key) { keys.append(key); });
    // The keys go where the operator's keys go: to the list, which holds the
    // focus for its edit line, in the terminal shown.
    form.AdvTermEnCheck->setChecked(true);
    // Characters typed into the edit must be reported one by one through the same signal as the
    // control keys.
    QTest::keyClicks(form.SendEdit, "*I");
    QTest::keyClick(form.SendEdit, Qt::Key_Return);
    QTest::keyClick(form.SendEdit, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(form.SendEdit, Qt::Key_Backspace, Qt::ControlModifier);
    // Return and the keypad's Enter both arrive as a carriage return, and Ctrl+Backspace arrives
    // as 0x7f, so a handler can tell it from a plain Backspace.
    EXPECT_EQ(keys, (QList<QChar>{u'*', u'I', u'\r', u'\r', QChar(0x7f)}));
}

TEST_F(Window, ACheckBoxRaisesItsEventAlsoWhenSetFromCode)
{
    QSignalSpy spy(form.ChEnablebox[2], &QCheckBox::toggled);
    // The box starts checked, so this is a real change; toggled is not emitted when the state
    // stays the same.
    form.ChEnablebox[2]->setChecked(false);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(Window, ACheckListRaisesItsClickOnlyForTheOperatorAfterTheMarkChanged)
{
    form.show(); // item positions need a laid-out view
    TCheckListBox *mux = form.MuxSelect[1];
    QSignalSpy spy(mux, &TCheckListBox::OnClick);
    mux->setChecked(0, true);
    EXPECT_EQ(spy.count(), 0);

    QList<bool> marksSeen;
    // Reads the mark while the signal is being handled. Seeing true proves that the mark changes
    // before the event is raised, so handlers may read the list directly.
    QObject::connect(mux, &TCheckListBox::OnClick,
                     [&](TCheckListBox *list) { marksSeen.append(list->isChecked(2)); });
    const QPoint itemC = mux->visualItemRect(mux->item(2)).center();
    // The click goes to the viewport because item rectangles are given in its coordinates and it
    // receives the list's mouse events.
    QTest::mouseClick(mux->viewport(), Qt::LeftButton, {}, itemC);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(marksSeen, QList<bool>{true});
    // The mark set from code must survive the click on another item: marks are independent, not a
    // single choice.
    EXPECT_TRUE(mux->isChecked(0));
    EXPECT_FALSE(mux->isChecked(1));
    // Four columns: "E" starts the second row.
    EXPECT_GT(mux->visualItemRect(mux->item(4)).top(), mux->visualItemRect(mux->item(3)).top());
    EXPECT_GT(mux->visualItemRect(mux->item(3)).left(), mux->visualItemRect(mux->item(2)).left());
}

// Replies are shown as text, whatever they contain.
TEST_F(Window, TheResponseListShowsLinesAsPlainTextInTheirColours)
{
    TResponseListSink sink(form.ResponseList);
    sink.appendLine("(10:00:00.000) :PULS1:STAT 1", kSentColour);
    sink.appendLine("(10:00:00.002) <b>ok</b>", kReplyColour);
    // Had the reply been taken as rich text, the tags would be gone from the plain text and only
    // "ok" would remain.
    EXPECT_EQ(form.ResponseList->toPlainText(),
              "(10:00:00.000) :PULS1:STAT 1\n(10:00:00.002) <b>ok</b>");
    EXPECT_EQ(form.ResponseList->lineColour(0), kSentColour);
    EXPECT_EQ(form.ResponseList->lineColour(1), kReplyColour);
    sink.clear();
    EXPECT_TRUE(form.ResponseList->isEmpty());
}

TEST_F(Window, TheWindowIsTheCommandLayersPortAndTerminal)
{
    // No call in the test registers the port; constructing the window alone must make it the one
    // the command layer uses.
    EXPECT_EQ(CommunicationPort(), form.ComPort);
}

TEST_F(Window, ThePulseAnimationHasSixFramesAndCanShowItsLast)
{
    // The checks below need a movie that can be read, so the test stops here if it cannot.
    ASSERT_TRUE(form.PulseMovie->isValid());
    EXPECT_EQ(form.PulseMovie->frameCount(), 6);
    // Frames count from 0, so 5 is the last of the six.
    EXPECT_TRUE(form.PulseMovie->jumpToFrame(5));
    EXPECT_EQ(form.PulseMovie->currentFrameNumber(), 5);
    // The same size as the PulseAnimate control in the geometry table, so a frame fills it without
    // scaling.
    EXPECT_EQ(form.PulseMovie->currentPixmap().size(), QSize(65, 46));
    EXPECT_FALSE(form.VTLBanner->pixmap().isNull());
    EXPECT_EQ(form.VTLBanner->pixmap().height(), 73); // 524 x 67 shown in 619 x 73
    EXPECT_FALSE(form.windowIcon().isNull());
}
