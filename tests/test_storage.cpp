/*
 * Calls the storage menu handlers of the main form and checks which lines reach the instrument, in
 * what order and on which tick. A save is queued at once, while a recall or a full reset only
 * raises a pending flag that the next tick() acts on. Both of those end with a read back of 99
 * queries, unless the window is closed first. Each newWireLines() call gives only what went out
 * since the call before, so the order of ticks and checks matters.
 */
#include "panelfixture.h"

#include "tools/MessageInfo.h"

#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace
{

// True for an empty list as well, so callers check the number of lines first.
bool allQueries(const QStringList &lines)
{
    return std::all_of(lines.begin(), lines.end(),
                       [](const QString &l) { return l.endsWith('?'); });
}

} // namespace

using StorageSlots = PanelFixture;

TEST_F(StorageSlots, SaveToBinQueuesOneLineAndReadsNothingBack)
{
    // The handlers are called with a null sender, so the slot number has to come from the handler
    // itself.
    const std::pair<void (TMainForm::*)(QObject *), const char *> items[] = {
        {&TMainForm::N11Click, "*SAV 1"}, {&TMainForm::N21Click, "*SAV 2"},
        {&TMainForm::N31Click, "*SAV 3"}, {&TMainForm::N41Click, "*SAV 4"},
        {&TMainForm::N51Click, "*SAV 5"}, {&TMainForm::N61Click, "*SAV 6"},
    };
    for (const auto &[handler, line] : items) {
        (form.get()->*handler)(nullptr);
        EXPECT_EQ(form->CommandQueue(), QStringList{line});
        tick();
        // Matching the whole list also rules out queries after the save.
        EXPECT_EQ(newWireLines(), QStringList{line});
    }
}

TEST_F(StorageSlots, RestoreFromBinRecallsThenReadsBackOnTheNextTick)
{
    const std::pair<void (TMainForm::*)(QObject *), const char *> items[] = {
        {&TMainForm::Default01Click, "*RCL 0"}, {&TMainForm::N12Click, "*RCL 1"},
        {&TMainForm::N22Click, "*RCL 2"},       {&TMainForm::N32Click, "*RCL 3"},
        {&TMainForm::N42Click, "*RCL 4"},       {&TMainForm::N52Click, "*RCL 5"},
        {&TMainForm::N62Click, "*RCL 6"},
    };
    for (const auto &[handler, line] : items) {
        (form.get()->*handler)(nullptr);
        EXPECT_TRUE(form->RecallPending);
        EXPECT_TRUE(form->TaskTimer->isActive());
        EXPECT_TRUE(newWireLines().isEmpty()) << "nothing inside the menu handler";
        tick();
        const QStringList wire = newWireLines();
        // One recall plus 99 queries. The ASSERT stops the test before first() could run on an
        // empty list.
        ASSERT_EQ(wire.size(), 1 + 99) << line;
        EXPECT_EQ(wire.first(), line);
        EXPECT_TRUE(allQueries(wire.mid(1)));
        EXPECT_FALSE(form->RecallPending);
        EXPECT_TRUE(form->StatusTimer->isActive());
    }
}

TEST_F(StorageSlots, RecallGoesBeforeWaitingLinesAndTheLastChoiceWins)
{
    form->QueuedCommandToPort(":PULS1:STAT 1");
    form->N22Click(form->N22);
    form->N42Click(form->N42);
    tick();
    const QStringList wire = newWireLines();
    // Two picks leave one recall: index 0 is the recall, 1 to 99 are the queries, and index 100 is
    // the line that was queued before either pick.
    ASSERT_EQ(wire.size(), 1 + 99 + 1);
    EXPECT_EQ(wire.first(), "*RCL 4");
    EXPECT_TRUE(allQueries(wire.mid(1, 99)));
    EXPECT_EQ(wire.last(), ":PULS1:STAT 1");
}

TEST_F(StorageSlots, SanitizeAnsweredNoSendsNothing)
{
    platform.answers = {MsgButton::No};
    form->Sanitize1Click(form->Sanitize1);
    ASSERT_EQ(platform.shown.size(), 1);
    EXPECT_EQ(platform.shown[0].text,
              "Warning, this will reset all the storage locations to defaults. Continue?");
    EXPECT_EQ(platform.shown[0].buttons, (QList<MsgButton>{MsgButton::Yes, MsgButton::No}));
    EXPECT_FALSE(form->StorageResetPending);
    tick();
    EXPECT_TRUE(newWireLines().isEmpty());
}

TEST_F(StorageSlots, SanitizeAnsweredYesClearsEverySlotThenReadsBack)
{
    TMessageForm messageForm;
    bool shownWhileClearing = false;

    // A line queued while the reset serves events, and the tick it starts,
    // must wait until the reset has ended.
    QTimer::singleShot(0, form.get(), [&] {
        shownWhileClearing = messageForm.isVisible() &&
                             messageForm.MessageLabel->text() == "Clearing. Please wait...";
        form->QueuedCommandToPort(":PULS1:STAT 1");
        // Starts a tick from inside the running one, which must not send the queued line.
        form->ProcessTasks();
    });

    platform.answers = {MsgButton::Yes};
    form->Sanitize1Click(form->Sanitize1);
    EXPECT_TRUE(form->StorageResetPending);
    EXPECT_TRUE(newWireLines().isEmpty()) << "the reset runs on the next tick";
    tick();

    const QStringList wire = newWireLines();
    const QStringList clearing{"*RCL 0", "*SAV 1", "*SAV 2", "*SAV 3",
                               "*SAV 4", "*SAV 5", "*SAV 6"};
    // Seven clearing lines and 99 queries make 106, which leaves no room for the line queued
    // meanwhile; the second tick below sends it.
    ASSERT_EQ(wire.size(), 7 + 99);
    EXPECT_EQ(wire.first(7), clearing);
    EXPECT_TRUE(allQueries(wire.mid(7)));
    EXPECT_TRUE(shownWhileClearing);
    EXPECT_FALSE(messageForm.isVisible());
    EXPECT_EQ(platform.messages.last(), "Storage locations have been cleared.");
    EXPECT_FALSE(form->StorageResetPending);
    EXPECT_TRUE(form->Storage1->menuAction()->isEnabled());

    tick();
    EXPECT_EQ(newWireLines(), QStringList{":PULS1:STAT 1"});
}

// Closing the main window while the reset runs: no further line goes out and
// nothing is read back, for the program is ending.
TEST_F(StorageSlots, ClosingTheMainWindowEndsTheStorageReset)
{
    TMessageForm messageForm(form.get());
    form->show();
    closeWindowOnceSent("*SAV 1");
    // Raising the flag directly skips the question, so no answer has to be prepared.
    form->StorageResetPending = true;
    tick();
    EXPECT_EQ(newWireLines(), (QStringList{"*RCL 0", "*SAV 1"}));
    EXPECT_TRUE(form->closeRequested());
    EXPECT_FALSE(platform.messages.contains("Storage locations have been cleared."));
    // The flag must drop on the early exit too, or the next tick would start the reset again.
    EXPECT_FALSE(form->StorageResetPending);
    EXPECT_FALSE(messageForm.isVisible());
}
