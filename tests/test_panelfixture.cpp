#include "panelfixture.h"

// The fixture itself: a queued line reaches the simulator, in order.
TEST_F(PanelFixture, QueuedLinesReachTheSimulatorInOrder)
{
    form->QueuedCommandToPort("*SAV 1");
    form->QueuedCommandToPort(":PULS1:STAT 1");
    tick();
    EXPECT_EQ(newWireLines(), (QStringList{"*SAV 1", ":PULS1:STAT 1"}));
    EXPECT_TRUE(newWireLines().isEmpty());
}
