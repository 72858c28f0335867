/*
 * Drives the serial port class against pseudo-terminals linked under COM numbers in a port folder.
 * The test thread calls the port, and where a read blocks, a helper thread or a timer plays the
 * device by writing or hanging up meanwhile. Error boxes and the port dialog are answered by the
 * scripted platform, which also records what was shown. The time limits are chosen so that the
 * elapsed time or the timeout flag tells which event ended a read.
 */
#include "link/PickPort.h"
#include "link/ZRComPort.h"
#include "platform/ScriptedPlatform.h"
#include "ptyfixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{

// A port on COM1 answered by a fresh pseudo-terminal; boxes are scripted.
class ComPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isOpen());
        ASSERT_TRUE(ports.link(1, peer));
        port.setShowErrors(false);
        // The notation for the byte with decimal value 13, a carriage return.
        port.setEndOfResponse("#13");
        port.setResponseTime(2000);
    }

    ScriptedPlatform scripted;
    ScriptedPlatformScope scope{scripted};
    PortDir ports;
    PtyPeer peer;
    // Declared last, so it is destroyed before the peer and the folder it was opened through.
    TZRComPort port;
};

// Writes the chunks to the peer from a thread, with a pause before each.
std::thread feed(PtyPeer &peer, QList<QByteArray> chunks, std::chrono::milliseconds pause)
{
    // The chunks are copied because the thread outlives this call, but the peer is held by
    // reference. The caller must join the thread before the peer goes, and destroying it unjoined
    // would end the program.
    return std::thread([&peer, chunks, pause] {
        for (const QByteArray &chunk : chunks) {
            std::this_thread::sleep_for(pause);
            peer.write(chunk);
        }
    });
}

} // namespace

TEST(ComPortNotation, EndOfResponseGivesTheTerminator)
{
    // A code is "#" with a decimal number, and it is decoded only where nothing but codes follows:
    // "OK#13" ends in a CR, while "A#66C" and "#13x" stay as typed. A lone "#" at the end is
    // dropped, so "#13#" gives one CR, but the doubled sign in "#13##10" leaves the whole text
    // unchanged.
    const struct {
        QByteArray notation, raw;
    } cases[] = {
        {"#13", "\r"},  {"#13#10", "\r\n"}, {"OK#13", "OK\r"},  {"#13#", "\r"},
        {"END", "END"}, {"\r", "\r"},       {"#13x", "#13x"},   {"#13##10", "#13##10"},
        {"#", ""},      {"", ""},           {"A#66C", "A#66C"}, {"#65#66", "AB"},
    };
    TZRComPort port;
    for (const auto &c : cases) {
        port.setEndOfResponse(c.notation);
        // The getter returns the notation as it was set; only the raw form is decoded.
        EXPECT_EQ(port.EndOfResponse(), c.notation);
        EXPECT_EQ(port.EndOfResponseRaw(), c.raw) << c.notation.constData();
    }
}

TEST(ComPortDefaults, FieldsAfterConstructionAndVersionStays)
{
    TZRComPort port;
    EXPECT_FALSE(port.AllowEvents());
    EXPECT_EQ(port.Baud(), 9600);
    EXPECT_EQ(port.Handshaking(), hsNone);
    EXPECT_EQ(port.Parity(), parNone);
    EXPECT_EQ(port.Port(), 1);
    EXPECT_EQ(port.ResponseTime(), 1000u);
    // On by default, so tests that expect failures without boxes have to switch it off.
    EXPECT_TRUE(port.ShowErrors());
    EXPECT_FALSE(port.Opened());
    EXPECT_FALSE(port.State());
    EXPECT_EQ(port.InCount(), 0);
    // The setter takes a value but does not change what Version() returns.
    port.setVersion("9.9");
    EXPECT_EQ(port.Version(), "2.0.2");
}

TEST_F(ComPortTest, ReplyInTwoChunksCompletesWithTheSecond)
{
    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(port.State());
    // The chunks arrive after about 100 and 200 ms, so the read has to go on waiting after the
    // first one.
    auto writer = feed(peer, {"1", "\r"}, 100ms);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(port.Read(), "1\r");
    // Well below the 2000 ms limit, so it was the terminator that ended the read and not the
    // timeout.
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_FALSE(port.TimedOut());
    writer.join();
}

TEST_F(ComPortTest, BytesAfterTheTerminatorComeWithIt)
{
    ASSERT_TRUE(port.Open());
    peer.write("12\rxy");
    // Gives all five bytes time to queue up, so that one read finds the terminator together with
    // what follows it.
    QTest::qWait(50);
    EXPECT_EQ(port.Read(), "12\rxy");
    EXPECT_FALSE(port.TimedOut());
}

TEST_F(ComPortTest, TimeoutReturnsThePartialReply)
{
    port.setResponseTime(300);
    int timeouts = 0;
    QObject::connect(&port, &TZRComPort::OnTimeout, [&timeouts] { ++timeouts; });
    ASSERT_TRUE(port.Open());
    peer.write("partial");
    EXPECT_EQ(port.Read(), "partial");
    EXPECT_TRUE(port.TimedOut());
    EXPECT_EQ(timeouts, 0); // AllowEvents off
    EXPECT_TRUE(scripted.messages.isEmpty());
    // A timeout alone does not close the port, unlike the hang-up at the end of this test.
    EXPECT_TRUE(port.Opened());

    // An empty terminator returns at once with what is queued; TimedOut stays.
    port.setEndOfResponse("");
    peer.write("ab");
    QTest::qWait(50);
    EXPECT_EQ(port.Read(), "ab");
    EXPECT_EQ(port.Read(), "");
    // Still set by the first read: reads without a terminator neither set nor clear it.
    EXPECT_TRUE(port.TimedOut());
    peer.hangUp(); // noticed without a terminator too
    EXPECT_EQ(port.Read(), "");
    EXPECT_FALSE(port.Opened());
}

TEST_F(ComPortTest, TimeoutBoxRetryKeepsWhatArrivedAndOnTimeoutFires)
{
    port.setShowErrors(true);
    port.setAllowEvents(true);
    port.setResponseTime(200);
    int timeouts = 0;
    QObject::connect(&port, &TZRComPort::OnTimeout, [&timeouts] { ++timeouts; });
    // The first timeout is answered with Retry and the second with Abort, which ends the read.
    scripted.answers = {MsgButton::Retry, MsgButton::Abort};
    ASSERT_TRUE(port.Open());
    peer.write("A");
    // The limit runs out near 200 ms and, after the retry, near 400 ms, so a byte sent at 300 ms
    // falls into the second wait. No CR ever comes, which is why the read ends timed out although
    // it returns both bytes.
    auto writer = feed(peer, {"B"}, 300ms); // arrives during the retry
    EXPECT_EQ(port.Read(), "AB");
    writer.join();
    EXPECT_TRUE(port.TimedOut());
    // Emitted once for each time the limit runs out, so the retry adds a second one.
    EXPECT_EQ(timeouts, 2);
    ASSERT_EQ(scripted.shown.size(), 2);
    EXPECT_EQ(scripted.shown[0].text, "Timeout waiting for response.");
    EXPECT_EQ(scripted.shown[0].kind, MsgKind::Warning);
    EXPECT_EQ(scripted.shown[0].buttons, QList<MsgButton>({MsgButton::Abort, MsgButton::Retry}));
}

TEST_F(ComPortTest, ReadWhileReadingIsRefused)
{
    port.setShowErrors(true);
    port.setAllowEvents(true);
    port.setResponseTime(1000);
    ASSERT_TRUE(port.Open());
    QByteArray nested = "unset";
    // Runs inside the outer Read, which serves events because AllowEvents is on. The nested Read
    // returns empty at once, and the line written afterwards completes the outer one.
    QTimer::singleShot(50, [&] {
        EXPECT_TRUE(port.InUse());
        nested = port.Read();
        peer.write("done\r");
    });
    EXPECT_EQ(port.Read(), "done\r");
    EXPECT_EQ(nested, "");
    EXPECT_EQ(scripted.messages, QStringList{"Port is in use -- operation aborted"});
    EXPECT_FALSE(port.InUse());
}

TEST_F(ComPortTest, HangUpEndsTheReadAndThePortReopensOnDemand)
{
    // Long enough that a read finished within 2500 ms can only have been ended by the hang-up.
    port.setResponseTime(5000);
    ASSERT_TRUE(port.Open());
    ASSERT_TRUE(port.Write("*IDN?\r\n"));
    EXPECT_EQ(peer.readLine(), "*IDN?\r\n");
    peer.write("VTL");
    std::thread unplug([this] {
        std::this_thread::sleep_for(100ms);
        peer.hangUp();
    });
    QElapsedTimer clock;
    clock.start();
    const QByteArray partial = port.Read();
    unplug.join();
    EXPECT_LT(clock.elapsed(), 2500);
    // Bytes written just before a hang-up may or may not still be delivered, so both results are
    // accepted.
    EXPECT_TRUE(partial.isEmpty() || partial == "VTL") << partial.constData();
    // A hang-up sets this flag too, so it does not by itself mean that the limit ran out.
    EXPECT_TRUE(port.TimedOut());
    EXPECT_FALSE(port.Opened());

    // Plugged in again: the next exchange opens the port by itself, but its
    // line is not written: what answers there is read back first.
    PtyPeer again;
    ASSERT_TRUE(ports.link(1, again));
    int reopened = 0;
    QObject::connect(&port, &TZRComPort::reopened, [&reopened] { ++reopened; });
    // False although the port is open afterwards: the call reopened it and dropped its line, so a
    // caller must not take false to mean closed.
    EXPECT_FALSE(port.Write(":PULS1:DEL 0.000000100\r\n"));
    EXPECT_EQ(reopened, 1);
    EXPECT_TRUE(port.Opened());
    EXPECT_TRUE(port.Write("*IDN?\r\n"));
    // The first line the new device receives is this one, which proves that the dropped line never
    // reached it.
    EXPECT_EQ(again.readLine(), "*IDN?\r\n");
    again.write("VTL,K40\r");
    EXPECT_EQ(port.Read(), "VTL,K40\r");
    EXPECT_FALSE(port.TimedOut());
}

TEST_F(ComPortTest, AWriteThatFindsTheDeviceGoneIsNotRepeatedOnTheNextOne)
{
    ASSERT_TRUE(port.Open());
    int hungUp = 0;
    int reopened = 0;
    QObject::connect(&port, &TZRComPort::hungUp, [&hungUp] { ++hungUp; });
    QObject::connect(&port, &TZRComPort::reopened, [&reopened] { ++reopened; });
    peer.hangUp();
    PtyPeer again;
    // COM1 leads to the new device before the port notices the loss, so a write that quietly
    // reopened and repeated itself would reach it.
    ASSERT_TRUE(ports.link(1, again));
    // The old device is gone: the write fails and closes the port.
    EXPECT_FALSE(port.Write(":PULS0:STAT ON\r\n"));
    EXPECT_EQ(hungUp, 1);
    EXPECT_FALSE(port.Opened());
    EXPECT_FALSE(port.Write(":PULS0:STAT ON\r\n")); // opens again, writes nothing
    EXPECT_EQ(reopened, 1);
    // Waits a little for a late line; neither of the two failed writes may turn up here.
    EXPECT_EQ(again.readLine(300ms), "");
}

TEST_F(ComPortTest, ReplyWithoutEndIsCutAt64KiB)
{
    ASSERT_TRUE(port.Open());
    // A pseudo-terminal buffers far less than 100 KiB, so writing from the test thread would block
    // before Read could start to drain it.
    std::thread writer([this] {
        peer.write(QByteArray(100 * 1024, 'x'));
        peer.write("\r");
    });
    const QByteArray reply = port.Read();
    writer.join();
    // The surplus is read and thrown away up to the terminator; otherwise it would be left over as
    // the start of the next reply.
    EXPECT_EQ(reply.size(), TZRComPort::kMaxReply);
    EXPECT_FALSE(port.TimedOut()); // the terminator was seen among the dropped bytes
}

TEST_F(ComPortTest, APortLockedByAnotherDoesNotOpen)
{
    ASSERT_TRUE(port.Open());
    // A new port object is set to COM1 by default, the one already held here.
    TZRComPort second;
    second.setShowErrors(false);
    EXPECT_FALSE(second.Open());
    EXPECT_FALSE(second.Write("x"));
    EXPECT_EQ(second.Read(), "");
    // Closing gives up the lock, so the second port can open at once.
    port.Close();
    EXPECT_TRUE(second.Open());
}

TEST_F(ComPortTest, OpenFailureAsksAbortOrRetry)
{
    // The COM7 entry exists, but its target does not, so the open fails.
    ASSERT_TRUE(ports.link(7, ports.path(99))); // dangling
    port.setShowErrors(true);
    port.setPort(7);
    EXPECT_FALSE(port.Opened()); // set while closed: only stored
    // Retry leads to a second attempt with the same message, then Abort makes Open return false.
    scripted.answers = {MsgButton::Retry, MsgButton::Abort};
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(scripted.messages, QStringList({"Error opening COM7: ", "Error opening COM7: "}));
    EXPECT_EQ(scripted.shown[0].buttons, QList<MsgButton>({MsgButton::Abort, MsgButton::Retry}));

    // Retry succeeds once the device is there.
    scripted.answers = {MsgButton::Retry};
    scripted.messages.clear();
    QTimer::singleShot(0, [] {});
    ASSERT_TRUE(ports.link(7, peer));
    EXPECT_TRUE(port.Open());
    // The link is repaired before Open is called, so the first attempt succeeds and no box
    // appears.
    EXPECT_TRUE(scripted.messages.isEmpty());
}

TEST_F(ComPortTest, ChangingASettingOfAnOpenPortReopensIt)
{
    PtyPeer other;
    ASSERT_TRUE(ports.link(2, other));
    ASSERT_TRUE(port.Open());
    port.setPort(1); // same value: nothing happens
    EXPECT_TRUE(port.Opened());

    port.setPort(2);
    EXPECT_TRUE(port.Opened());
    // Uses the lock as evidence: COM1 opens only if the change of port released it, and COM2 is
    // refused only if the first port now holds it.
    TZRComPort probe;
    probe.setShowErrors(false);
    EXPECT_TRUE(probe.Open()) << "COM1 must be free again";
    probe.Close();
    probe.setPort(2);
    EXPECT_FALSE(probe.Open()) << "COM2 is now held";

    // The set bits must be on and the clear bits off in the terminal's control flags.
    const struct {
        THandshake handshake;
        TParity parity;
        tcflag_t set, clear;
    } cases[] = {
        // A pseudo-terminal keeps no parity bits, so only the handshake shows.
        {hsNone, parEven, 0, CRTSCTS},
        {hsHardware, parOdd, CRTSCTS, 0},
        {hsAssertAll, parNone, 0, CRTSCTS},
    };
    for (const auto &c : cases) {
        port.setHandshaking(c.handshake);
        port.setParity(c.parity);
        // Switches between two speeds so that each round brings a real change: 9600 becomes
        // 115200, then 57600, then 115200 again. Setting the value already in force would not
        // reopen the port.
        port.setBaud(port.Baud() == 115200 ? 57600 : 115200);
        ASSERT_TRUE(port.Opened());
        termios settings{};
        // Read back from the peer's side, so the check covers what reached the device and not just
        // the port's own fields.
        ASSERT_EQ(::tcgetattr(other.fd(), &settings), 0);
        // One comparison checks both masks: with hardware handshake the masked value must equal
        // CRTSCTS, in the other rows it must be 0.
        EXPECT_EQ(settings.c_cflag & (c.set | c.clear), c.set) << int(c.handshake);
        EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_FALSE(settings.c_cflag & CSTOPB);
        EXPECT_EQ(::cfgetospeed(&settings),
                  port.Baud() == 115200 ? speed_t(B115200) : speed_t(B57600));
    }
}

TEST_F(ComPortTest, ReadRawTakesWhatIsWaiting)
{
    ASSERT_TRUE(port.Open());
    peer.write("raw bytes");
    QTest::qWait(50);
    char buffer[4] = {};
    // Takes no more than the buffer holds: 4 of the 9 bytes, which leaves 5 for InCount and then
    // for Flush to discard.
    EXPECT_EQ(port.ReadRaw(buffer, sizeof buffer), 4);
    EXPECT_EQ(QByteArray(buffer, 4), "raw ");
    EXPECT_EQ(port.InCount(), 5);
    port.Flush();
    EXPECT_EQ(port.InCount(), 0);
}

TEST_F(ComPortTest, PickListsThePortsThatOpen)
{
    PtyPeer hundred;
    ASSERT_TRUE(ports.link(100, hundred));
    ASSERT_TRUE(ports.link(5, ports.path(98))); // dangling: unplugged since
    // Can be opened but is not a terminal, which gives the list a second kind of refusal next to
    // the dangling link.
    ASSERT_TRUE(ports.link(7, "/dev/null"));
    port.setPort(100);
    port.setShowErrors(true);

    QStringList listed, tips;
    QList<bool> enabled;
    QString selected, device, title;
    // Runs in place of the user while Pick is showing its dialog, so the locals captured by
    // reference are still alive.
    scripted.dialogHandlers.append([&](QDialog &dialog) {
        auto &pick = static_cast<TformPickPort &>(dialog);
        title = pick.windowTitle();
        const auto *model = static_cast<QStandardItemModel *>(pick.listPorts->model());
        for (int i = 0; i < pick.listPorts->count(); ++i) {
            listed.append(pick.listPorts->itemText(i));
            tips.append(pick.listPorts->itemData(i, Qt::ToolTipRole).toString());
            enabled.append(model->item(i)->isEnabled());
        }
        selected = pick.listPorts->currentText();
        device = pick.DeviceLabel->text();
        pick.selectPort(5); // would not open: cannot be chosen
        // Zero stands for no choice; a disabled entry cannot be selected from code either.
        EXPECT_EQ(pick.selectedPort(), 0);
        pick.listPorts->setCurrentIndex(0);
        pick.OKBtn->click();
        // The click on OK has already set the dialog's result, and passing it on is what makes
        // Pick accept.
        return dialog.result();
    });
    EXPECT_TRUE(port.Pick());
    EXPECT_EQ(title, "Select Serial Port");
    // The ports that would not open are listed with their reason, greyed out.
    EXPECT_EQ(listed, QStringList({"COM1", "COM5 - no such device", "COM7 - not a serial device",
                                   "COM100"}));
    EXPECT_EQ(enabled, QList<bool>({true, false, false, true}));
    EXPECT_EQ(tips.value(2), "COM7 (" + ports.path(7) + "): not a serial device");
    // The dialog starts on the port's current number, 100, before the handler moves it to COM1.
    EXPECT_EQ(selected, "COM100");
    EXPECT_EQ(device, hundred.slavePath());
    EXPECT_EQ(port.Port(), 1);
    EXPECT_FALSE(port.Opened()); // the caller opens it
    EXPECT_TRUE(port.ShowErrors());
    // Trying the ports for the list raises no boxes, even with ShowErrors on and two that fail.
    EXPECT_TRUE(scripted.messages.isEmpty());

    // Cancelled: Port stays.
    EXPECT_FALSE(port.Pick());
    EXPECT_EQ(port.Port(), 1);
}

TEST(ComPortPick, NoPortGivesAnEmptyListAndOkReturnsFalse)
{
    ScriptedPlatform scripted;
    ScriptedPlatformScope scope(scripted);
    PortDir ports;
    TZRComPort port;
    port.setPort(3);
    // Starts at a value no count can have, so the 0 checked below proves that the handler ran.
    int entries = -1;
    scripted.dialogHandlers.append([&](QDialog &dialog) {
        auto &pick = static_cast<TformPickPort &>(dialog);
        entries = pick.listPorts->count();
        EXPECT_EQ(pick.size(), QSize(240, 93));
        EXPECT_EQ(pick.OKBtn->geometry(), QRect(149, 14, 77, 27));
        EXPECT_EQ(pick.CancelBtn->geometry(), QRect(149, 46, 77, 27));
        // Accepts the dialog with nothing selected; Pick still has to return false and leave Port
        // at 3.
        return int(QDialog::Accepted);
    });
    EXPECT_FALSE(port.Pick());
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(port.Port(), 3);
}
