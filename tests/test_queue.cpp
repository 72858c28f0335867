/*
 * Checks that lines queued for the port go out once and in order, and that none is queued while
 * commands are suppressed. The first tests drive a bare TCommandQueue through two callbacks: one
 * receives each line, the other tells whether adding is suppressed. The FormQueue tests go through
 * the main form, where QueuedCommandToPort fills the queue and starts TaskTimer. ProcessTasks,
 * called directly or by the timer, then drains the queue, serves storage requests and lets the
 * timer sleep.
 */
#include <gtest/gtest.h>

#include "link/Communication.h"
#include "panel/CommandQueue.h"
#include "panel/VTLK40_Main.h"
#include "platform/ScriptedPlatform.h"

#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace
{

struct QueueFixture : ::testing::Test {
    QStringList sent;
    bool suppressed = false;
    // Both callbacks look at the fixture's members when called, so a test can flip suppressed
    // between two calls.
    TCommandQueue queue{[this](const QString &line) { sent.append(line); },
                        [this] { return suppressed; }};
};

} // namespace

TEST_F(QueueFixture, LinesAreSentInQueueOrderAndTheQueueEmpties)
{
    queue.add(":PULS1:DEL 0.000000108");
    queue.add(":PULS2:STAT 0");
    EXPECT_EQ(queue.count(), 2);
    EXPECT_TRUE(queue.pending());

    EXPECT_EQ(queue.drain(), 2);
    EXPECT_EQ(sent, (QStringList{":PULS1:DEL 0.000000108", ":PULS2:STAT 0"}));
    EXPECT_EQ(queue.count(), 0);
    EXPECT_FALSE(queue.pending());
    EXPECT_EQ(queue.drain(), 0);
    EXPECT_EQ(sent.size(), 2);
}

TEST_F(QueueFixture, LinesQueuedWhileSuppressedAreDroppedWithoutTrace)
{
    suppressed = true;
    // Suppression is decided when a line is added, not when it is drained: add returns false and
    // keeps nothing to send later.
    EXPECT_FALSE(queue.add(":PULS0:PER 0.001000000"));
    EXPECT_EQ(queue.count(), 0);
    EXPECT_FALSE(queue.pending());
    suppressed = false;
    queue.add(":PULS0:MOD BURS");
    queue.drain();
    EXPECT_EQ(sent, QStringList{":PULS0:MOD BURS"});
}

// More lines than the 100 a fixed queue would hold between two drains: none
// may be lost or reordered.
TEST_F(QueueFixture, EveryLineBeyondAHundredIsKeptAndSentInOrder)
{
    QStringList expected;
    for (int i = 1; i <= 250; ++i) {
        expected.append(QStringLiteral(":PULS1:BCO %1").arg(i));
        queue.add(expected.back());
    }
    EXPECT_EQ(queue.count(), 250);
    queue.drain();
    EXPECT_EQ(sent, expected);
}

TEST(CommandQueue, ALineAddedDuringTheDrainGoesOutInTheSameDrain)
{
    QStringList sent;
    // The sender must add to the queue that is being built with it, so it goes through a pointer
    // set before the first drain.
    TCommandQueue *self = nullptr;
    TCommandQueue queue(
        [&](const QString &line) {
            sent.append(line);
            if (line == "first")
                self->add("late");
        },
        [] { return false; });
    self = &queue;
    queue.add("first");
    queue.add("second");
    // The count includes "late", which went in behind "second" while "first" was being sent.
    EXPECT_EQ(queue.drain(), 3);
    EXPECT_EQ(sent, (QStringList{"first", "second", "late"}));
}

TEST(CommandQueue, AFailedSendKeepsTheLinesNotYetSent)
{
    QStringList sent;
    bool fail = true;
    TCommandQueue queue(
        [&](const QString &line) {
            if (line == "b" && fail)
                throw std::runtime_error("port gone");
            sent.append(line);
        },
        [] { return false; });
    for (const char *line : {"a", "b", "c"})
        queue.add(line);
    EXPECT_THROW(queue.drain(), std::runtime_error);
    // The line whose send threw is not kept: "a" is out, "b" is gone and only "c" remains, so the
    // next drain does not repeat "b".
    EXPECT_EQ(queue.lines(), QStringList{"c"});
    EXPECT_TRUE(queue.pending());
    fail = false;
    queue.drain();
    EXPECT_EQ(sent, (QStringList{"a", "c"}));
}

namespace
{

struct FormQueue : ::testing::Test {
    // The storage requests end with message boxes: answered by the script.
    ScriptedPlatform platform;
    // Members are built in this order and destroyed in reverse, so the scope covers the form's
    // whole life and platform outlives both.
    ScriptedPlatformScope scope{platform};
    TMainForm form{TStartup::WindowOnly};
    QStringList sent;
    void SetUp() override
    {
        form.setQueueSender([this](const QString &line) { sent.append(line); });
    }
};

} // namespace

// Ticking on after the queue was sent would wake the program 200 times a
// second for nothing: the timer sleeps until the next line or request.
TEST_F(FormQueue, TaskTimerSleepsWhenIdleAndWakesForTheNextLineOrRequest)
{
    EXPECT_FALSE(form.TaskTimer->isActive());
    // A period of 5 ms gives the 200 ticks a second.
    EXPECT_EQ(form.TaskTimer->interval(), 5);
    form.QueuedCommandToPort(":PULS1:STAT 1");
    form.QueuedCommandToPort(":PULS1:STAT 0");
    EXPECT_TRUE(form.TaskTimer->isActive());
    EXPECT_EQ(form.CommandCount(), 2);
    EXPECT_TRUE(form.CommandsPending());

    // No event loop has run since the lines were queued, so the timer cannot have sent them
    // already.
    form.ProcessTasks();
    EXPECT_EQ(sent, (QStringList{":PULS1:STAT 1", ":PULS1:STAT 0"}));
    EXPECT_EQ(form.CommandCount(), 0);
    EXPECT_FALSE(form.CommandsPending());
    EXPECT_FALSE(form.TaskTimer->isActive());

    // Woken by the next line, which goes out without waiting a full period.
    form.QueuedCommandToPort(":PULS2:STAT 1");
    EXPECT_TRUE(form.TaskTimer->isActive());
    EXPECT_TRUE(QTest::qWaitFor([this] { return sent.size() == 3; }, 2000));
    // Waited for separately, since the line reaches sent before the tick that sends it has
    // finished.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form.TaskTimer->isActive(); }, 2000));

    // A storage request wakes it too.
    platform.answers = {MsgButton::Yes};
    form.Sanitize1Click(nullptr);
    EXPECT_TRUE(form.StorageResetPending);
    EXPECT_TRUE(form.TaskTimer->isActive());
    // Withdrawn before events are served again, so the reset is never carried out here.
    form.StorageResetPending = false;
    form.TaskTimer->stop();
}

TEST_F(FormQueue, TheTimerTickSendsTheQueue)
{
    form.QueuedCommandToPort(":PULS0:STAT ON");
    EXPECT_TRUE(QTest::qWaitFor([this] { return !sent.isEmpty(); }, 2000));
    EXPECT_EQ(sent, QStringList{":PULS0:STAT ON"});
}

TEST_F(FormQueue, StorageRequestsAreServedAndTheirFlagsCleared)
{
    form.RecallPending = true;
    form.RecallSlot = 4;
    form.StorageResetPending = true;
    form.QueuedCommandToPort("*SAV 3");
    form.ProcessTasks();
    EXPECT_FALSE(form.RecallPending);
    EXPECT_FALSE(form.StorageResetPending);
    EXPECT_EQ(sent, QStringList{"*SAV 3"});
}

// Events served in the middle of a tick (as a storage reset does) may deliver
// another tick: it must neither send nor serve anything twice.
TEST_F(FormQueue, ATickEnteredWhileOneRunsDoesNothing)
{
    form.setQueueSender([this](const QString &line) {
        sent.append(line);
        if (line == "first") {
            // The line lands behind "second". The nested ProcessTasks returns at once, and the
            // outer drain goes on to send both.
            form.QueuedCommandToPort("queued meanwhile");
            form.ProcessTasks();
        }
    });
    form.QueuedCommandToPort("first");
    form.QueuedCommandToPort("second");
    form.ProcessTasks();
    EXPECT_EQ(sent, (QStringList{"first", "second", "queued meanwhile"}));
    EXPECT_EQ(form.CommandCount(), 0);
    EXPECT_FALSE(form.TaskTimer->isActive()) << "all sent: asleep";
}

TEST_F(FormQueue, ALineQueuedDuringAReadBackNeverReachesThePort)
{
    // This flag is global, so it is put back before the checks and cannot silence later tests.
    SuppressCommands = true;
    form.QueuedCommandToPort(":PULS3:WIDT 0.000000200");
    SuppressCommands = false;
    EXPECT_EQ(form.CommandCount(), 0);
    EXPECT_FALSE(form.CommandsPending());
    // A refused line must not wake the timer either.
    EXPECT_FALSE(form.TaskTimer->isActive());
    form.ProcessTasks();
    EXPECT_TRUE(sent.isEmpty());
}
