// Regressions found by the benchmarks on the command queue.

#include "panel/VTLK40_Main.h"
#include "platform/ScriptedPlatform.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

// Queuing a line while the task timer runs must not start its period anew:
// the line goes out at the tick already due, and edits coming faster than
// the period cannot hold the queue back.
TEST(RegressQueue, QueuingLeavesARunningTaskTimerOnItsTicks)
{
    ScriptedPlatform scripted;
    ScriptedPlatformScope scope(scripted);
    TMainForm form(TStartup::WindowOnly);
    form.setQueueSender([](const QString &) {});
    form.TaskTimer->setInterval(1000); // slow enough to read its phase
    form.TaskTimer->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    form.QueuedCommandToPort(":PULS1:DEL 0.000000100");
    EXPECT_TRUE(form.TaskTimer->isActive());
    EXPECT_LE(form.TaskTimer->remainingTime(), 750);

    form.TaskTimer->stop();
    form.QueuedCommandToPort(":PULS1:DEL 0.000000200");
    EXPECT_TRUE(form.TaskTimer->isActive()) << "an idle timer is started by the first line";
}
