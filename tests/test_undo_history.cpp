// The undo history: which events make a step, and where undo and redo go.
#include <gtest/gtest.h>

#include "state/UndoHistory.h"

using state::UndoHistory;
using state::UndoStep;

namespace
{

// In these tests the second argument of editQueued is the line just written by the operator's edit
// and the third is the line that takes it back. Three distinct values make it visible which of the
// two an undo returns.
const QString kDelay1 = QStringLiteral(":PULS1:DEL 0.000000001");
const QString kDelay2 = QStringLiteral(":PULS1:DEL 0.000000002");
const QString kDelay3 = QStringLiteral(":PULS1:DEL 0.000000003");

} // namespace

// Only lines the instrument was written make steps; each undoes to the
// value before it, in order.
TEST(UndoHistory, EditsBecomeStepsOnlyOnceWritten)
{
    // Each case feeds its events to a fresh history, so no waiting edit or step carries over from
    // one row to the next.
    struct Case {
        const char *what;
        std::function<void(UndoHistory &)> events;
        QStringList undoLines; ///< what successive undos would send, newest first
    };
    const Case cases[] = {
        {"one edit written",
         [](UndoHistory &h) {
             h.editQueued("Ch A Delay", kDelay2, kDelay1);
             h.lineSent(kDelay2, true);
         },
         {kDelay1}},
        {"queued, not yet written",
         [](UndoHistory &h) { h.editQueued("Ch A Delay", kDelay2, kDelay1); },
         {}},
        {"refused on the way",
         [](UndoHistory &h) {
             h.editQueued("Ch A Delay", kDelay2, kDelay1);
             h.lineSent(kDelay2, false);
         },
         {}},
        {"a spin of two steps",
         [](UndoHistory &h) {
             // Both edits wait at once, and each keeps its own earlier line. Undoing therefore
             // goes 3 to 2 to 1 rather than straight back to the value before the spin.
             h.editQueued("Ch A Delay", kDelay2, kDelay1);
             h.editQueued("Ch A Delay", kDelay3, kDelay2);
             h.lineSent(kDelay2, true);
             h.lineSent(kDelay3, true);
         },
         {kDelay2, kDelay1}},
        {"the first dropped from the queue, the second written",
         [](UndoHistory &h) {
             h.editQueued("Ch A Delay", kDelay2, kDelay1);
             h.editQueued("Ch A Delay", kDelay3, kDelay2);
             // The step keeps the earlier line noted when the edit was queued, so undo gives
             // kDelay2 although that line had not been written by then.
             h.lineSent(kDelay3, true);
             h.lineSent(kDelay2, true); // no longer waiting: another source's line
         },
         {kDelay2}},
        {"nothing known before the edit",
         [](UndoHistory &h) {
             // Without an earlier line there is nothing an undo could send, so even a written edit
             // makes no step.
             h.editQueued("Ch A Delay", kDelay2, {});
             h.lineSent(kDelay2, true);
         },
         {}},
        {"a line of another source", [](UndoHistory &h) { h.lineSent(kDelay2, true); }, {}},
    };
    for (const Case &c : cases) {
        UndoHistory h;
        c.events(h);
        QStringList undone;
        // The call to undone() is what takes the step off; without it canUndo() would stay true
        // and the loop would not end.
        while (h.canUndo()) {
            undone.append(h.nextUndo().before);
            h.undone();
        }
        EXPECT_EQ(undone, c.undoLines) << c.what;
    }
}

TEST(UndoHistory, RedoTakesBackTheUndoUntilANewStep)
{
    UndoHistory h;
    h.editQueued("Ch A Delay", kDelay2, kDelay1);
    h.lineSent(kDelay2, true);
    // Replaced settings become a step at once, with no lineSent to wait for, so this one lies on
    // top of the delay edit.
    h.settingsReplaced("Restore Settings From File", {"a 1"}, {"a 2"}, {});
    ASSERT_EQ(h.undoSteps(), 2u);

    EXPECT_EQ(h.nextUndo().kind, UndoStep::Kind::Settings);
    EXPECT_EQ(h.nextUndo().before, QStringList{"a 1"});
    h.undone();
    ASSERT_TRUE(h.canRedo());
    EXPECT_EQ(h.nextRedo().after, QStringList{"a 2"});
    h.redone();
    EXPECT_EQ(h.undoSteps(), 2u);
    EXPECT_FALSE(h.canRedo());

    // The two calls take back the settings first, then the delay edit, and both steps move over to
    // the redo side.
    h.undone();
    h.undone();
    EXPECT_FALSE(h.canUndo());
    EXPECT_EQ(h.redoSteps(), 2u);
    // A new edit ends what could be redone, also one with nothing to go back to.
    h.editQueued("Ch A Delay", kDelay3, {});
    h.lineSent(kDelay3, true);
    EXPECT_FALSE(h.canRedo());
    EXPECT_FALSE(h.canUndo());
}

TEST(UndoHistory, KeepsTheNewestSteps)
{
    UndoHistory h;
    // Five more than the limit: steps 0 to 4 fall out and the newest, numbered kMaxSteps + 4, is
    // the first to be undone.
    for (std::size_t i = 0; i < UndoHistory::kMaxSteps + 5; ++i)
        h.settingsReplaced("Restore", {QString::number(i)}, {}, {});
    EXPECT_EQ(h.undoSteps(), UndoHistory::kMaxSteps);
    EXPECT_EQ(h.nextUndo().before, QStringList{QString::number(UndoHistory::kMaxSteps + 4)});
}
