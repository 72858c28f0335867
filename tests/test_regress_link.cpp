// Regressions found by the fault-injection tests on the instrument link.

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "platform/ScriptedPlatform.h"
#include "ptyfixture.h"

#include <gtest/gtest.h>

#include <QObject>

// The instrument was switched off and on again (re-cabled) while no exchange
// ran: the port still holds the old device. The first exchange afterwards
// opens the port again, but writes nothing to what answers there now (its
// owner reads that back first); the next exchange reaches it.
TEST(RegressLink, FirstExchangeAfterTheDeviceWasReplacedOpensTheNewOneAndWritesNothing)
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

    int reopened = 0;
    QObject::connect(&port, &TZRComPort::reopened, [&reopened] { ++reopened; });
    port.setResponseTime(100);
    EXPECT_EQ(QueryResponse(":PULS1:DEL"), "");
    EXPECT_EQ(reopened, 1);
    EXPECT_TRUE(responder.lines().isEmpty());
    port.setResponseTime(1000);
    EXPECT_EQ(QueryResponse("*IDN"), "VTL,K40,7,2.0-1");
    EXPECT_EQ(responder.lines(), QList<QByteArray>{"*IDN?\r\n"});
    responder.stop();
    ResetCommunication();
}
