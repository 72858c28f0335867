// The link against the instrument simulator: identification, and the port
// coming back by itself after the simulator hung up and was started again.

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "platform/ScriptedPlatform.h"
#include "ptyfixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace
{

// Starts vtlk40-sim on DIR/COM3 and waits for its link.
bool startSimulator(QProcess &sim, const PortDir &ports, const QStringList &extra = {})
{
    QFile::remove(ports.path(3));
    sim.setProgram(QStringLiteral(VTLK40_SIM_PATH));
    sim.setArguments(QStringList{"--port-dir", QFileInfo(ports.path(3)).path(), "--com", "3"} +
                     extra);
    sim.start();
    if (!sim.waitForStarted(5000))
        return false;
    for (int i = 0; i < 500 && !QFileInfo(ports.path(3)).exists(); ++i)
        QThread::msleep(10);
    return QFileInfo(ports.path(3)).exists();
}

void stopSimulator(QProcess &sim)
{
    sim.terminate();
    if (!sim.waitForFinished(3000))
        sim.kill();
}

} // namespace

TEST(LinkSimulator, IdentifiesAndComesBackAfterAHangUp)
{
    ScriptedPlatform scripted;
    ScriptedPlatformScope scope(scripted);
    PortDir ports;
    QProcess sim;
    ASSERT_TRUE(startSimulator(sim, ports, {"--disconnect-after", "2"}));

    TZRComPort port;
    port.setShowErrors(false);
    port.setEndOfResponse("\r");
    port.setResponseTime(2000);
    port.setPort(3);
    ResetCommunication();
    SetCommunicationPort(&port);
    ASSERT_TRUE(port.Open());

    EXPECT_EQ(QueryResponse("*IDN"), "VTL,K40,40123,2.1.0-1.3.2");
    EXPECT_EQ(QueryResponse("*IDN"), "VTL,K40,40123,2.1.0-1.3.2");
    // The simulator hangs up after its second line: the wait ends at once.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(QueryResponse("*IDN"), "");
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_FALSE(port.Opened());
    stopSimulator(sim);

    // Plugged in again: the first exchange opens the port and writes nothing
    // (its owner reads the instrument back first); the next one is answered.
    QProcess again;
    ASSERT_TRUE(startSimulator(again, ports));
    port.setResponseTime(200);
    EXPECT_EQ(QueryResponse("*IDN"), "");
    EXPECT_TRUE(port.Opened());
    port.setResponseTime(2000);
    EXPECT_EQ(QueryResponse("*IDN"), "VTL,K40,40123,2.1.0-1.3.2");
    stopSimulator(again);
    ResetCommunication();
}
