/*
 * Checks how the program chooses its port at start-up: by scanning the port links, by the picker,
 * by demo mode, or by giving up when the user answers a question. Pseudo-terminal peers, plain
 * files and a simulator process stand behind links in a private port directory, while a scripted
 * platform supplies held keys, dialog results and button answers. The code under test works on a
 * registered port and on process-wide identity values, so the fixture resets both around a test.
 * Outcomes are read from the returned decision, the port's state, the messages shown and the bytes
 * the peers heard.
 */
#include <gtest/gtest.h>

#include "link/Communication.h"
#include "link/PickPort.h"
#include "link/ZRComPort.h"
#include "platform/ScriptedPlatform.h"
#include "protocol/Discovery.h"
#include "protocol/Identity.h"
#include "ptyfixture.h"
#include "simulator/SimProcess.h"
#include "testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>

namespace
{

using namespace std::chrono_literals;

// A port directory, a scripted platform and the communication port, as the
// main window would set them up before choosing its start-up path.
class Discovery : public ::testing::Test
{
protected:
    // The port is registered after the reset, so that a test starts from a cleared command layer
    // that already knows its port.
    void SetUp() override
    {
        resetIdentity();
        ResetCommunication();
        SetCommunicationPort(&port);
    }
    // InstrumentModel and DemoMode outlive the fixture; without the reset, the K41 or demo state
    // left by one test could reach code that runs later. The port is closed while it is still
    // registered.
    void TearDown() override
    {
        port.Close();
        ResetCommunication();
        resetIdentity();
    }

    // Another kind of device: answers every line, identifies as model K41.
    QByteArray otherModel(const QByteArray &line)
    {
        // The line still carries its CR LF here, hence the prefix test instead of a comparison.
        // The replies end in a bare CR, the end of response the scan sets on the port.
        return line.startsWith("*IDN?") ? QByteArrayLiteral("VTL,K41,77,3.0.0-1.0.0\r")
                                        : QByteArrayLiteral("OK\r");
    }

    PortDir ports;
    ScriptedPlatform script;
    // Initialised from script, so it has to be declared after it: members are built in declaration
    // order and destroyed in reverse.
    ScriptedPlatformScope scope{script};
    TZRComPort port;
    int terminalClears = 0;
    std::function<void()> clearTerminal = [this] { ++terminalClears; };
};

// Numbers 1 and 4 have no link, so the scan has to pass over gaps as well as over the two
// unsuitable devices before it reaches COM5.
TEST_F(Discovery, ScanSkipsSilentAndForeignDevicesAndStopsAtInstrument)
{
    PtyPeer silent;
    PtyPeer foreign;
    PtyResponder foreignAnswers(foreign, [this](const QByteArray &l) { return otherModel(l); });
    ASSERT_TRUE(ports.link(2, silent));
    ASSERT_TRUE(ports.link(3, foreign));
    sim::SimProcess instrument;
    // The simulator takes the directory and the number separately and makes its own link, so the
    // file name is stripped from the port's path.
    ASSERT_TRUE(instrument.start(QFileInfo(ports.path(5)).path(), 5))
        << instrument.errorOutput().toStdString();

    // Started once the simulator is up, so that launching the process does not count towards the
    // scan time.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(FindInstrument(port, clearTerminal));
    const qint64 spent = clock.elapsed();

    EXPECT_TRUE(port.Opened());
    EXPECT_EQ(port.Port(), 5);
    EXPECT_EQ(InstrumentModel, "K40");
    EXPECT_EQ(terminalClears, 1);
    // Settings the scan leaves for the rest of the run.
    EXPECT_EQ(port.Baud(), 115200);
    EXPECT_EQ(port.EndOfResponse(), QByteArray("\r"));
    EXPECT_FALSE(port.ShowErrors());
    EXPECT_FALSE(port.AllowEvents());
    EXPECT_EQ(port.ResponseTime(), 100u);

    // The silent device heard the two echo-off lines and one identification.
    QByteArray silentHeard;
    for (int i = 0; i < 3; ++i)
        silentHeard += silent.readLine(200ms);
    EXPECT_EQ(silentHeard,
              QByteArray(":SYST:COMM:USB:ECH OFF\r\n:SYST:COMM:BLUE:ECH OFF\r\n*IDN?\r\n"));
    // The foreign device was asked twice (the check, then the parse) and let go.
    foreignAnswers.stop();
    // Four lines are the two echo-off commands plus two identifications.
    EXPECT_EQ(foreignAnswers.lines().size(), 4);
    EXPECT_EQ(foreignAnswers.lines().last(), QByteArray("*IDN?\r\n"));

    const QStringList heard = instrument.transcriptLines();
    ASSERT_GE(heard.size(), 4);
    EXPECT_EQ(heard.mid(0, 4),
              (QStringList{":SYST:COMM:USB:ECH OFF", ":SYST:COMM:BLUE:ECH OFF", "*IDN?", "*IDN?"}));
    // About 400 ms on the silent port, 100 ms settling on each other one.
    EXPECT_GE(spent, 550);
    // The waits add up to about 400 + 100 + 100 = 600 ms, so the lower bound leaves 50 ms of
    // slack; the upper one is wide enough for a loaded machine.
    EXPECT_LT(spent, 5000);
}

// A foreign device alone must not end the scan: it is let go, and the number stands at the last
// one tried. The terminal is cleared on a find, so its counter stays at zero here.
TEST_F(Discovery, ScanWithNothingAnsweringEndsClosedOnPort100)
{
    PtyPeer foreign;
    PtyResponder foreignAnswers(foreign, [this](const QByteArray &l) { return otherModel(l); });
    ASSERT_TRUE(ports.link(1, foreign));

    EXPECT_FALSE(FindInstrument(port, clearTerminal));
    EXPECT_FALSE(port.Opened());
    EXPECT_EQ(port.Port(), 100);
    EXPECT_EQ(terminalClears, 0);
    EXPECT_EQ(InstrumentModel, "K41"); // the last identity parsed stays
}

// The question keeps its words and says below them what each port did.
TEST_F(Discovery, NothingFoundSaysWhatEachPortDid)
{
    // The stray file lives outside the port directory and is reached through the COM1 link, so the
    // scan meets it as it would a device.
    QTemporaryDir other;
    const QString stray = other.filePath("ttyACM0");
    ASSERT_TRUE(writeTestFile(stray, "calibration 1.002\n"));
    PtyPeer foreign, silent, held;
    PtyResponder foreignAnswers(foreign, [this](const QByteArray &l) { return otherModel(l); });
    ASSERT_TRUE(ports.link(1, stray));
    ASSERT_TRUE(ports.link(2, ports.path(98))); // unplugged since the link was made
    ASSERT_TRUE(ports.link(3, foreign));
    ASSERT_TRUE(ports.link(4, silent));
    ASSERT_TRUE(ports.link(6, held));
    // Holds COM6 open until the test ends. It belongs to the same process as the scanning port, so
    // the busy check has to work between two opens within one program too.
    TZRComPort holder;
    holder.setPort(6);
    ASSERT_TRUE(holder.Open());
    script.answers = {MsgButton::No};

    const StartupDecision d = ChooseStartupPath(port, clearTerminal);
    EXPECT_EQ(d.outcome, StartupOutcome::Exit);
    ASSERT_EQ(script.shown.size(), 1);
    // The path and the text go into one arg() call, which fills both places in a single pass; a
    // percent sign followed by a digit in the path is then not mistaken for a place marker.
    const auto line = [this](int n, const char *what) {
        return QStringLiteral("\n\rCOM%1 (%2): %3").arg(n).arg(ports.path(n), what);
    };
    // The lines follow port order, and numbers without a link, such as 5, get no line.
    EXPECT_EQ(script.shown[0].text,
              noDeviceFoundQuestion() + "\n\r\n\rPorts tried:" + line(1, "not a serial device") +
                  line(2, qPrintable("no such device: it links to " + ports.path(98) +
                                     ", which does not exist")) +
                  line(3, "answered as another model (\"K41\")") + line(4, "opened, no answer") +
                  line(6, "busy: held by another program"));
    // Not a byte went into the file that stood where a device should be.
    EXPECT_EQ(readTestFile(stray), "calibration 1.002\n");
}

TEST_F(Discovery, LeftShiftEntersDemoModeWithoutTouchingPorts)
{
    PtyPeer device;
    ASSERT_TRUE(ports.link(1, device));
    script.heldKeys = {HeldKey::LeftShift};

    const StartupDecision d = ChooseStartupPath(port, clearTerminal);
    EXPECT_EQ(d.outcome, StartupOutcome::Proceed);
    EXPECT_EQ(d.path, StartupPath::Demo);
    EXPECT_TRUE(DemoMode);
    EXPECT_EQ(script.messages, QStringList{"Entering Demo Mode"});
    EXPECT_FALSE(port.Opened());
    // A scan would have sent the echo-off lines to this device, so silence shows that the demo
    // path was taken before any port was opened.
    EXPECT_TRUE(device.readLine(100ms).isEmpty());
}

TEST_F(Discovery, SpaceRunsPickerAndOpensChosenPort)
{
    PtyPeer device;
    ASSERT_TRUE(ports.link(4, device));
    script.heldKeys = {HeldKey::Space, HeldKey::LeftShift}; // space wins
    // Runs in place of the user. The cast is unchecked, so this handler must meet the port picker
    // and no other dialog.
    script.dialogHandlers.append([](QDialog &dialog) {
        static_cast<TformPickPort &>(dialog).selectPort(4);
        return int(QDialog::Accepted);
    });

    const StartupDecision d = ChooseStartupPath(port, clearTerminal);
    EXPECT_EQ(d.outcome, StartupOutcome::Proceed);
    EXPECT_EQ(d.path, StartupPath::Picked);
    EXPECT_FALSE(DemoMode);
    EXPECT_TRUE(port.Opened());
    EXPECT_EQ(port.Port(), 4);
    // The picked port gets 1000 ms, against the 100 ms a scan leaves behind; the other settings
    // match.
    EXPECT_EQ(port.ResponseTime(), 1000u);
    EXPECT_EQ(port.Baud(), 115200);
    EXPECT_EQ(port.EndOfResponse(), QByteArray("\r"));
    EXPECT_FALSE(port.ShowErrors());
    // No identification on this path: the read-back asks.
    EXPECT_TRUE(device.readLine(100ms).isEmpty());
}

TEST_F(Discovery, SpaceAndCancelledPickerEndsProgram)
{
    // No dialog handler is queued, which counts as cancelling the picker; the single recorded
    // title shows that it did come up.
    script.heldKeys = {HeldKey::Space};
    const StartupDecision d = ChooseStartupPath(port, clearTerminal);
    EXPECT_EQ(d.outcome, StartupOutcome::Exit);
    EXPECT_EQ(script.dialogTitles.size(), 1);
    EXPECT_FALSE(port.Opened());
    EXPECT_TRUE(script.messages.isEmpty());
}

TEST_F(Discovery, NothingFoundAsksAndFollowsTheAnswer)
{
    struct Case {
        MsgButton answer;
        bool shiftAfterAnswer;
        StartupOutcome outcome;
        StartupPath path;
    };
    // Shift matters only together with No: Yes restarts even with Shift held, while No with Shift
    // gives demo mode. A box closed without a button counts as No.
    const Case cases[] = {
        {MsgButton::Yes, true, StartupOutcome::Restart, StartupPath::None},
        {MsgButton::No, false, StartupOutcome::Exit, StartupPath::None},
        {MsgButton::No, true, StartupOutcome::Proceed, StartupPath::Demo},
        {MsgButton::None, false, StartupOutcome::Exit, StartupPath::None},
    };
    for (const Case &c : cases) {
        // The rows share one fixture, so the identity and the recorded messages of the previous
        // row must go first, or the demo row would affect the one after it.
        resetIdentity();
        script.shown.clear();
        script.messages.clear();
        script.answers = {c.answer};
        // Shift is not held at start, only (maybe) when the answer is given.
        script.keyQueue[HeldKey::Space] = {false};
        // Queries take these values in order: the first answers the check at start, the second the
        // check after the question.
        script.keyQueue[HeldKey::LeftShift] = {false, c.shiftAfterAnswer};

        const StartupDecision d = ChooseStartupPath(port, clearTerminal);
        EXPECT_EQ(d.outcome, c.outcome);
        EXPECT_EQ(d.path, c.path);
        EXPECT_EQ(DemoMode, c.path == StartupPath::Demo);
        ASSERT_GE(script.shown.size(), 1);
        // No answer, no instrument: the program's end says so to a script.
        EXPECT_EQ(d.noInstrument, c.outcome == StartupOutcome::Exit);
        // An empty port folder is named.
        EXPECT_EQ(script.shown[0].text,
                  "No device found. Try to reconnect?\n\r\n\r"
                  "Make sure unit is fully powered on\n\r"
                  "before selecting Yes\n\r\n\r"
                  "No port was found: the folder " +
                      QDir::toNativeSeparators(qEnvironmentVariable("VTLK40_PORT_DIR")) +
                      " (VTLK40_PORT_DIR) has no entry COM1 to COM100.");
        EXPECT_EQ(script.shown[0].kind, MsgKind::Warning);
        EXPECT_EQ(script.shown[0].buttons, (QList<MsgButton>{MsgButton::Yes, MsgButton::No}));
        // The question is message 0, so the demo notice is message 1. value() gives an empty
        // string if it is missing, which fails the comparison instead of reading past the end.
        if (c.path == StartupPath::Demo)
            EXPECT_EQ(script.messages.value(1), "Entering Demo Mode");
        else
            EXPECT_EQ(script.shown.size(), 1);
    }
}

} // namespace
