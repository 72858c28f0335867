// Regressions found by the fault-injection tests on the instrument link.

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "platform/ScriptedPlatform.h"
#include "ptyfixture.h"

#include <gtest/gtest.h>

// The instrument was switched off and on again (re-cabled) while no exchange
// ran: the port still holds the old device. The first exchange afterwards
// must reach the new one instead of being lost to the dead line.
TEST(RegressLink, FirstExchangeAfterTheDeviceWasReplacedReachesTheNewOne)
{
    ScriptedPlatform scripted;
    ScriptedPlatformScope scope(scripted);
    PortDir ports;
    auto before = std::make_unique<PtyPeer>();
    ASSERT_TRUE(ports.link(3, *before));

    TZRComPort port;
    port.setShowErrors(false);
    port.setEndOfResponse("\r");
    port.setResponseTime(1000);
    port.setPort(3);
    ResetCommunication();
    SetCommunicationPort(&port);
    ASSERT_TRUE(port.Open());

    before.reset(); // switched off
    PtyPeer after;
    ASSERT_TRUE(ports.link(3, after));
    PtyResponder responder(after,
                           [](const QByteArray &) { return QByteArray("VTL,K40,7,2.0-1\r"); });

    EXPECT_EQ(QueryResponse("*IDN"), "VTL,K40,7,2.0-1");
    EXPECT_EQ(responder.lines(), QList<QByteArray>{"*IDN?\r\n"});
    responder.stop();
    ResetCommunication();
}
