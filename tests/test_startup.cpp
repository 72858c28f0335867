/*
 * Runs the program's whole start-up against simulated instruments and checks which port it settles
 * on, what it sends there and what the window then shows. A test starts simulators on numbered
 * ports, scripts the held keys, answers or start-up request, and then creates the window, which
 * goes through the start-up before its constructor returns; so the script has to be complete by
 * then. Results come from the window, the records of the scripted platform and the simulators'
 * transcripts. Request, identity and mode are process-wide and have to be put back between starts.
 */
#include <gtest/gtest.h>

#include "freshprocess.h"
#include "link/Communication.h"
#include "link/PickPort.h"
#include "link/ZRComPort.h"
#include "panel/VTLK40_Main.h"
#include "persistence/SettingsImage.h"
#include "platform/CommandLine.h"
#include "platform/PortMap.h"
#include "platform/ScriptedPlatform.h"
#include "protocol/Channels.h"
#include "protocol/CommandSet.h"
#include "protocol/Identity.h"
#include "readbackqueries.h"
#include "serveuntil.h"
#include "simulator/SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace
{

// Sent to each port the scan reaches. A port that answers gets a second *IDN?, which the tests add
// to this list.
const QStringList kScanLines{":SYST:COMM:USB:ECH OFF", ":SYST:COMM:BLUE:ECH OFF", "*IDN?"};

// The whole start-up of the program: the window created with its start-up
// sequence, over simulators on ports of a private port folder.
class Startup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(portDir.isValid());
        freshPanelProcess(portDir.path());
        scope = std::make_unique<ScriptedPlatformScope>(platform);
    }
    void TearDown() override
    {
        // The window goes first, while the simulators and the scripted platform it works with
        // still exist. The platform scope ends after the globals have been reset.
        form.reset();
        sims.clear();
        setStartupRequest({});
        assignPortDevice(0, {});
        ResetCommunication();
        resetIdentity();
        scope.reset();
        qunsetenv("VTLK40_PORT_DIR");
    }

    // The reference stays good when more simulators are started, because the vector holds pointers
    // and moves just those as it grows.
    sim::SimProcess &startSim(int com, const QStringList &args = {})
    {
        sims.push_back(std::make_unique<sim::SimProcess>());
        sim::SimProcess &s = *sims.back();
        s.setProgram(QStringLiteral(VTLK40_SIM_PATH));
        // ASSERT_TRUE cannot be used in a function that returns a value, so a simulator that fails
        // to start is reported and the test runs on.
        EXPECT_TRUE(s.start(portDir.path(), com, args)) << s.errorOutput().toStdString();
        return s;
    }

    // The new window is built before the assignment destroys the old one. A test that creates
    // several therefore calls form.reset() in between, or two windows would exist at once.
    void create() { form = std::make_unique<TMainForm>(TStartup::Full); }

    template <typename Pred> bool waitFor(Pred pred, int timeoutMs = 5000)
    {
        return serveUntil(pred, timeoutMs);
    }

    QTemporaryDir portDir;
    ScriptedPlatform platform;
    std::unique_ptr<ScriptedPlatformScope> scope;
    std::vector<std::unique_ptr<sim::SimProcess>> sims;
    std::unique_ptr<TMainForm> form;
};

TEST_F(Startup, ScanFindsTheInstrumentReadsItBackAndPolls)
{
    // Three kinds of port in scanning order: one that never answers, one that answers as another
    // model, and the wanted one. The scan has to pass the first two to reach port 5.
    sim::SimProcess &silent = startSim(2, {"--silent"});
    sim::SimProcess &other = startSim(3, {"--model", "K41"});
    sim::SimProcess &instrument = startSim(5);

    create();
    ASSERT_TRUE(form->startupCompleted());
    EXPECT_FALSE(form->applicationTerminated());
    EXPECT_EQ(form->windowTitle(), "Vostrel Model K40  Serial Number: 40123 ComPort: 5");
    EXPECT_EQ(form->ComPort->ResponseTime(), 2000u);
    EXPECT_FALSE(LoggingEnabled);
    EXPECT_FALSE(form->InstrumentRunning);
    EXPECT_TRUE(form->StatusTimer->isActive());
    EXPECT_EQ(form->settingsImage().size(), kSettingsImageLines);

    EXPECT_EQ(silent.transcriptLines(), kScanLines);
    EXPECT_EQ(other.transcriptLines(), kScanLines + QStringList{"*IDN?"});
    // The comparison is exact, so the order counts and a line sent twice would fail: scan, second
    // identity query, then the read-back.
    const QStringList expected = kScanLines + QStringList{"*IDN?"} + readBackQueries();
    EXPECT_EQ(instrument.transcriptLines(), expected);

    // The first poll follows a second later.
    ASSERT_TRUE(
        waitFor([&] { return instrument.transcriptLines().size() > expected.size(); }, 3000));
    EXPECT_EQ(instrument.transcriptLines().value(expected.size()), ":PULS0:STAT?");
}

TEST_F(Startup, LeftShiftEntersDemoModeWithoutOneByteOnAnyPort)
{
    // A working instrument is present on purpose: its empty transcript at the end shows that the
    // program chose not to ask.
    sim::SimProcess &instrument = startSim(5);
    platform.heldKeys = {HeldKey::LeftShift};

    create();
    ASSERT_TRUE(form->startupCompleted());
    EXPECT_TRUE(DemoMode);
    EXPECT_EQ(platform.messages, QStringList{"Entering Demo Mode"});
    EXPECT_EQ(form->windowTitle(), kDemoCaption);
    EXPECT_EQ(InstrumentModel, "K40");
    EXPECT_EQ(FirmwareVersion, "1.0.0");
    EXPECT_EQ(FpgaVersion, "1.25");
    EXPECT_EQ(form->settingsImage().size(), 1);
    EXPECT_EQ(ChannelCount, 0);

    // The status timer stops at its first tick and asks nothing.
    ASSERT_TRUE(waitFor([&] { return !form->StatusTimer->isActive(); }, 3000));
    EXPECT_TRUE(instrument.transcriptLines().isEmpty());
}

TEST_F(Startup, PickedPortIsReadBackWhateverItsModel)
{
    sim::SimProcess &other = startSim(3, {"--model", "K41", "--maker", "ACME"});
    platform.heldKeys = {HeldKey::Space};
    // Queued before create(), since the picker opens and is answered inside it. The cast relies on
    // the picker being the dialog that opens.
    platform.dialogHandlers.append([](QDialog &dialog) {
        static_cast<TformPickPort &>(dialog).selectPort(3);
        return int(QDialog::Accepted);
    });

    create();
    ASSERT_TRUE(form->startupCompleted());
    EXPECT_EQ(form->windowTitle(), "Unknown Model K41  Serial Number: 40123 ComPort: 3");
    // The transcript holds the read-back and nothing else: a picked port is not sent the scan
    // lines, so a foreign maker and model are accepted and just named in the caption.
    EXPECT_EQ(other.transcriptLines(), readBackQueries());
    EXPECT_EQ(form->settingsImage().value(1),
              "// Unknown Model K41  Serial Number: 40123 ComPort: 3");
}

// Paths that end the program before the window is ever shown: nothing is
// read back, and the window stays unmapped.
TEST_F(Startup, EndingPathsStopTheStartUp)
{
    struct Case {
        const char *name;
        QSet<HeldKey> keys;
        QList<MsgButton> answers;
        int restarts;
    };
    const QList<Case> cases = {
        {"picker cancelled", {HeldKey::Space}, {}, 0},
        {"no device, No", {}, {MsgButton::No}, 0},
        {"no device, Yes", {}, {MsgButton::Yes}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform.heldKeys = c.keys;
        platform.answers = c.answers;
        // One platform serves all three cases, so its count and messages are cleared by hand;
        // otherwise the restart of one case would show up in the next.
        platform.restartCount = 0;
        platform.messages.clear();
        create();
        EXPECT_FALSE(form->startupCompleted());
        EXPECT_TRUE(form->applicationTerminated());
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->StatusTimer->isActive());
        EXPECT_TRUE(form->settingsImage().isEmpty());
        EXPECT_EQ(platform.restartCount, c.restarts);
        EXPECT_EQ(ChannelCount, 0);
        form.reset();
    }
}

// The command line's options take the paths the held keys take, and the keys
// are not looked at then: space held never opens the picker behind --port.
TEST_F(Startup, OptionsTakeThePathsOfTheHeldKeys)
{
    sim::SimProcess &first = startSim(3); // the scan would stop here
    sim::SimProcess &other = startSim(5, {"--model", "K41"});
    platform.heldKeys = {HeldKey::Space};
    // Builds a request with its default values except for what the given function sets, so each
    // section below asks for one option.
    const auto request = [](auto set) {
        StartupRequest r;
        set(r);
        return r;
    };

    // Traces last until the end of the test and pile up. A failure further down lists this one
    // too, and the latest trace names the section that failed.
    SCOPED_TRACE("--port 5");
    setStartupRequest(request([](StartupRequest &r) { r.portNumber = 5; }));
    create();
    ASSERT_TRUE(form->startupCompleted());
    EXPECT_EQ(form->windowTitle(), "Vostrel Model K41  Serial Number: 40123 ComPort: 5");
    EXPECT_EQ(other.transcriptLines(), readBackQueries());
    EXPECT_TRUE(first.transcriptLines().isEmpty());
    EXPECT_TRUE(platform.dialogTitles.isEmpty());
    form.reset();

    // A device keeps the number that names it, one that no number names gets
    // the first free number; either way the caption names it by the path given.
    SCOPED_TRACE("--port DEVICE");
    setStartupRequest(request([&](StartupRequest &r) { r.portDevice = other.devicePath(); }));
    // In the first pass the port folder still has the entry for port 5, so the device keeps that
    // number. The entry is then removed, and the second pass has to give the same device number 1.
    for (const int port : {5, 1}) {
        create();
        ASSERT_TRUE(form->startupCompleted());
        EXPECT_EQ(form->ComPort->Port(), port);
        EXPECT_EQ(form->windowTitle(),
                  "Vostrel Model K41  Serial Number: 40123 ComPort: " + other.devicePath());
        form.reset();
        QFile::remove(other.linkPath());
    }
    // The transcript runs on across windows: one read-back from --port 5 and one from each pass of
    // the loop, with no scan lines between them.
    EXPECT_EQ(other.transcriptLines(), readBackQueries() + readBackQueries() + readBackQueries());

    SCOPED_TRACE("--demo");
    setStartupRequest(request([](StartupRequest &r) { r.demo = true; }));
    create();
    ASSERT_TRUE(form->startupCompleted());
    EXPECT_TRUE(DemoMode);
    EXPECT_EQ(platform.messages, QStringList{"Entering Demo Mode"});
    EXPECT_EQ(form->windowTitle(), kDemoCaption);
    form.reset();
    // A global that outlives the window, so it is put back before the next start.
    DemoMode = false;

    SCOPED_TRACE("--pick");
    // Left shift would lead to demo mode if the keys were looked at, so DemoMode staying false
    // shows that --pick went ahead of them.
    platform.heldKeys = {HeldKey::LeftShift};
    platform.dialogHandlers.append([](QDialog &dialog) {
        static_cast<TformPickPort &>(dialog).selectPort(3);
        return int(QDialog::Accepted);
    });
    setStartupRequest(request([](StartupRequest &r) { r.pick = true; }));
    create();
    ASSERT_TRUE(form->startupCompleted());
    EXPECT_FALSE(DemoMode);
    EXPECT_EQ(form->windowTitle(), "Vostrel Model K40  Serial Number: 40123 ComPort: 3");
    EXPECT_EQ(first.transcriptLines(), readBackQueries());
}

// A port named on the command line that does not open is answered like a
// scan that found nothing, and no other port is tried.
TEST_F(Startup, RequestedPortThatDoesNotOpenAsksTheQuestion)
{
    // Would be found by a scan. Its empty transcript shows that the program did not turn to other
    // ports after COM7 failed.
    sim::SimProcess &instrument = startSim(5);
    StartupRequest request;
    request.portNumber = 7;
    setStartupRequest(request);
    platform.answers = {MsgButton::Yes};

    create();
    EXPECT_FALSE(form->startupCompleted());
    EXPECT_EQ(platform.restartCount, 1);
    ASSERT_EQ(platform.shown.size(), 1);
    EXPECT_TRUE(platform.shown.first().text.startsWith("No device found. Try to reconnect?"));
    // Below it, the one port tried and why, naming the folder without the entry.
    const QFileInfo missing(defaultPortDevice(7));
    EXPECT_TRUE(platform.shown.first().text.endsWith(
        "\n\r\n\rPorts tried:\n\rCOM7 (" + missing.filePath() + "): no such device: the folder " +
        missing.absolutePath() + " has no entry COM7"))
        << platform.shown.first().text.toStdString();
    EXPECT_TRUE(instrument.transcriptLines().isEmpty());
}

} // namespace
