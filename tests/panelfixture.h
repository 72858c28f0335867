#pragma once

// A front panel on a simulated instrument: TMainForm built without its
// start-up sequence, its ComPort open on a vtlk40-sim pseudo-terminal (COM5
// in a private port folder), a ScriptedPlatform answering for the operator,
// and the simulator's transcript to see exactly what reached the wire.

#include <gtest/gtest.h>

#include "freshprocess.h"
#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "panel/VTLK40_Main.h"
#include "platform/ScriptedPlatform.h"
#include "protocol/Channels.h"
#include "protocol/Identity.h"
#include "serveuntil.h"
#include "simulator/SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <memory>

class PanelFixture : public ::testing::Test
{
protected:
    static constexpr std::chrono::milliseconds kSimStartDeadline{30000};

    /// Further simulator options for a test class (override).
    virtual QStringList simulatorArguments() const { return {}; }

    void SetUp() override
    {
        ASSERT_TRUE(portDir.isValid());
        freshPanelProcess(portDir.path());
        scope = std::make_unique<ScriptedPlatformScope>(platform);
        sim.setProgram(QStringLiteral(VTLK40_SIM_PATH));
        // A loaded machine starts the simulator slowly: wait for its port as
        // long as it takes, within reason.
        ASSERT_TRUE(sim.start(portDir.path(), 5, simulatorArguments(), kSimStartDeadline))
            << sim.errorOutput().toStdString();
        form = std::make_unique<TMainForm>(TStartup::WindowOnly);
        TZRComPort &port = *form->ComPort;
        port.setShowErrors(false);
        port.setAllowEvents(false);
        port.setBaud(115200);
        port.setEndOfResponse(QByteArray("\r"));
        port.setResponseTime(2000);
        port.setPort(5);
        ASSERT_TRUE(port.Open());
    }

    void TearDown() override
    {
        form.reset();
        sim.stop();
        ResetCommunication();
        resetIdentity();
        scope.reset();
        qunsetenv("VTLK40_PORT_DIR");
    }

    /// Runs one tick of the task timer: every queued line goes out now.
    void tick() { form->ProcessTasks(); }

    /// Every line the simulator received since the last call (or the start).
    QStringList newWireLines()
    {
        const QStringList all = sim.transcriptLines();
        const QStringList fresh = all.mid(seenLines);
        seenLines = all.size();
        return fresh;
    }

    /// Forgets what reached the wire so far.
    void clearWire() { newWireLines(); }

    /// Serves events until pred() holds or the timeout passes.
    template <typename Pred> bool waitFor(Pred pred, int timeoutMs = 5000)
    {
        return serveUntil(pred, timeoutMs);
    }

    /// Closes the main window, as the operator does, once `line` is the last
    /// line sent; the operation under test serves the events that do it.
    void closeWindowOnceSent(const QString &line)
    {
        QObject::connect(&windowCloser, &QTimer::timeout, [this, line] {
            if (LastCommand() == line) {
                windowCloser.stop();
                form->close();
            }
        });
        windowCloser.start(0);
    }

    QTemporaryDir portDir;
    ScriptedPlatform platform;
    std::unique_ptr<ScriptedPlatformScope> scope;
    sim::SimProcess sim;
    std::unique_ptr<TMainForm> form;
    qsizetype seenLines = 0;
    QTimer windowCloser;
};
