// The link kept as the panel needs it: lines that would change the link
// itself are refused, replies that are not the instrument's answer are link
// faults, the probe's and the move's decisions, settings sent back only to
// the instrument they were read from, and an instrument followed to the port
// it came back on.

#include "panelfixture.h"

#include "link/Communication.h"
#include "panel/SelectionList.h"
#include "panel/SettingsDiffBar.h"
#include "protocol/LinkLines.h"
#include "protocol/LinkSupervisor.h"
#include "remote/RemoteServer.h"
#include "widgets/TerminalList.h"
#include "widgets/plussped.h"

#include <QFile>
#include <QRegularExpression>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>

using namespace std::chrono_literals;

void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// ---------------------------------------------------------------------------
// Decisions
// ---------------------------------------------------------------------------

TEST(LinkLines, WhichLinesChangeTheLinkItself)
{
    const struct {
        const char *line;
        LinkChange change;
    } rows[] = {
        {":SYST:COMM:USB:ECH ON", LinkChange::Echo},
        {":SYST:COMM:BLUE:ECH OFF", LinkChange::Echo},
        {":syst:comm:usb:ech 1", LinkChange::Echo},
        {"SYST:COMM:USB:ECH ON", LinkChange::Echo},
        {":SYSTem:COMMunicate:BLUE:ECHo ON", LinkChange::Echo},
        {"  :SYST:COMM:USB:ECH\tON", LinkChange::Echo},
        {":PULS1:DEL 0.000001;:SYST:COMM:USB:ECH ON", LinkChange::Echo},
        {":SYST:COMM:USB:ECH OFF;BLUE:ECH ON", LinkChange::Echo}, // relative to the node before
        {":SYST:COMM:USB:ECH?", LinkChange::None},
        {":SYST:COMM:USB:ECH?;:PULS1:DEL?", LinkChange::None},
        {":PULS1:DEL 0.000001", LinkChange::None},
        {":PULS1:DEL 1;ECH ON", LinkChange::None}, // :PULS1:ECH is no link header
        {":SYST:COMM:LAN:ECH ON", LinkChange::None},
        {"*IDN?;ECH ON", LinkChange::None},
        {"", LinkChange::None},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(linkChangeOf(QString::fromLatin1(row.line)), row.change) << row.line;
        EXPECT_EQ(linkChangeRefusal(linkChangeOf(QString::fromLatin1(row.line))).isEmpty(),
                  row.change == LinkChange::None)
            << row.line;
    }
}

TEST(ReplyFaults, RepliesThatAreNotTheInstrumentsAnswer)
{
    const struct {
        const char *sent;
        QString reply;
        ReplyFault fault;
    } rows[] = {
        {"*IDN?", "VTL,K40,40123,2.1.0-1.3.2", ReplyFault::None},
        {":PULS1:DEL?", " 12", ReplyFault::None}, // a leading blank is the instrument's
        {":PULS1:DEL 1", "", ReplyFault::None},   // nothing came: no reply, no fault
        {"*IDN?", "*IDN?", ReplyFault::Echoed},
        {"*IDN?", "*IDN?\r\nVTL,K40,40123,2.1.0-1.3.2", ReplyFault::Echoed}, // with the reply
        {"*IDN?", "*IDN?x", ReplyFault::None},
        {":SYST:COMM:USB:ECH OFF", ":SYST:COMM:USB:ECH OFF", ReplyFault::Echoed},
        {":PULS1:DEL?", "\n0.000001000", ReplyFault::Garbled}, // the rest of an echoed exchange
        {":PULS1:DEL?",
         QString::fromLatin1("1\0"
                             "2",
                             3),
         ReplyFault::Garbled},
        {":PULS1:DEL?", "ok\x1b[2J", ReplyFault::Garbled},
        {":PULS1:DEL?", QString::fromLatin1("\xe9\xff"), ReplyFault::Garbled},
        {":PULS1:DEL?", "a\x7f", ReplyFault::Garbled},
    };
    for (const auto &row : rows)
        EXPECT_EQ(replyFaultOf(QString::fromLatin1(row.sent), row.reply), row.fault)
            << row.sent << " / " << row.reply.toStdString();
}

TEST(LinkSupervisorDecisions, TheProbeWaitsForLateRepliesBeforeAskingAgain)
{
    const struct {
        int unanswered, late;
        bool identityLate;
        int sinceMs, forgetMs;
        ProbeStep step;
        int left;
    } rows[] = {
        {0, 0, false, 0, 2000, ProbeStep::Ask, 0},       // quiet: ask
        {1, 0, false, 500, 2000, ProbeStep::Wait, 1},    // one owed, still in time
        {1, 0, false, 2500, 2000, ProbeStep::Ask, 0},    // owed too long: forgotten
        {3, 3, true, 0, 2000, ProbeStep::SettleLate, 0}, // all answered, one identifies
        {3, 2, true, 0, 2000, ProbeStep::Wait, 1},       // an answer still owed
        {2, 5, false, 0, 2000, ProbeStep::Ask, 0},       // answered, none identifies
        {0, 1, true, 0, 2000, ProbeStep::SettleLate, 0}, // a stray identification
    };
    for (const auto &row : rows) {
        const ProbeDecision d = decideProbe(row.unanswered, row.late, row.identityLate,
                                            std::chrono::milliseconds(row.sinceMs),
                                            std::chrono::milliseconds(row.forgetMs));
        EXPECT_EQ(d.step, row.step) << row.unanswered << '/' << row.late;
        EXPECT_EQ(d.unanswered, row.left) << row.unanswered << '/' << row.late;
    }
}

TEST(LinkSupervisorDecisions, NewPortsAskedForAnInstrumentThatLeft)
{
    const struct {
        int left;
        QSet<int> before, now;
        int limit;
        QList<int> asked;
    } rows[] = {
        {4, {1, 4}, {1, 7}, 2, {7}},          // COM4 gone, COM7 new
        {4, {1, 4}, {1, 4}, 2, {}},           // back where it was: nothing new
        {4, {1, 4}, {1, 9, 7, 8}, 2, {7, 8}}, // lowest first, a few at a time
        {4, {1, 4}, {4, 7}, 2, {7}},          // the port it left is not new
        {4, {1, 4, 7}, {1, 7}, 2, {}},        // there before: not it
        {4, {}, {2}, 0, {}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(movedPortCandidates(row.left, row.before, row.now, row.limit), row.asked);
    // A port that stayed silent is asked again after the others; one being
    // asked is not asked twice.
    EXPECT_EQ(movedPortCandidates(4, {4}, {7, 8, 9}, 2, {{7, 1}}), (QList<int>{8, 9}));
    EXPECT_EQ(movedPortCandidates(4, {4}, {7, 8, 9}, 2, {{7, 1}, {8, 1}, {9, 2}}),
              (QList<int>{7, 8}));
    EXPECT_EQ(movedPortCandidates(4, {4}, {7, 8, 9}, 1, {}, {7}), (QList<int>{8}));
}

TEST(LinkSupervisorDecisions, TheSameInstrumentIsTheSameModelAndSerial)
{
    const auto id = [](const char *model, int serial) {
        TIdentity i;
        i.InstrumentModel = QString::fromLatin1(model);
        i.InstrumentSerial = serial;
        return i;
    };
    EXPECT_TRUE(sameInstrument(id("K40", 40123), id("K40", 40123)));
    EXPECT_FALSE(sameInstrument(id("K40", 40123), id("K40", 55555)));
    EXPECT_FALSE(sameInstrument(id("K40", 40123), id("X99", 40123)));
    EXPECT_FALSE(sameInstrument(id("K40", 0), id("K40", 0))); // unknown serial: nothing matches
    EXPECT_FALSE(sameInstrument(id("", 0), id("K40", 40123)));
    EXPECT_EQ(movedNote("COM4", "COM7"), "moved from COM4 to COM7");
    EXPECT_EQ(instrumentName(id("X99", 40123)), "X99, serial number 40123");
}

// ---------------------------------------------------------------------------
// On the simulator
// ---------------------------------------------------------------------------

class LinkSupervision : public PanelFixture
{
protected:
    void control(const QByteArray &line)
    {
        QFile f(fifo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(line + '\n');
    }
    void restartSimulator(const QStringList &arguments)
    {
        sim.stop();
        ASSERT_TRUE(sim.start(portDir.path(), 5, arguments)) << sim.errorOutput().toStdString();
        seenLines = 0;
    }
    void listen()
    {
        ASSERT_TRUE(form->startRemote(QStringLiteral("127.0.0.1"), 0));
        client.connectToHost(QHostAddress::LocalHost, form->remoteServer()->port());
        ASSERT_TRUE(waitFor([&] { return form->remoteServer()->clientCount() == 1; }));
    }
    QString ask(const QByteArray &line)
    {
        client.write(line + "\n");
        if (!waitFor([&] { return client.canReadLine(); }, 10000))
            return QStringLiteral("(no reply)");
        return QString::fromUtf8(client.readLine()).chopped(1);
    }
    QString status() const { return form->LinkStatusLabel->text(); }

    QString fifo = portDir.filePath("control");
    QTcpSocket client;
};

// A script's echo line is refused, and every later reply is the instrument's
// own. An instrument that echoes all the same (it came up so) gives the
// script an error line, never the echo; the panel puts the echo off, reads
// everything back and answers the next line correctly.
TEST_F(LinkSupervision, AnEchoLineThroughTheSocketLeavesLaterRepliesCorrect)
{
    form->Initialize();
    form->TaskTimer->start();
    listen();
    const QString idn = ask("*IDN?");
    ASSERT_TRUE(idn.startsWith("VTL,K40,40123,")) << idn.toStdString();
    clearWire();
    const QString refused = ask(":SYST:COMM:USB:ECH ON");
    EXPECT_TRUE(refused.startsWith("?link refused: ")) << refused.toStdString();
    EXPECT_EQ(ask("*IDN?"), idn);
    EXPECT_EQ(ask(":PULS1:DEL 0.000002"), "ok");
    EXPECT_EQ(ask(":PULS1:DEL?"), "0.000002000");
    // Typed in the terminal, with a setting before it: refused whole, with the reason.
    form->SendEdit->setTextWithoutItem(":PULS1:WIDT 0.000000300\n:SYST:COMM:USB:ECH ON");
    form->SendBtnClick(form->SendBtn);
    EXPECT_EQ(form->CommandCount(), 0);
    EXPECT_TRUE(form->ResponseList->toPlainText().contains(":SYST:COMM:USB:ECH ON — not sent: "))
        << form->ResponseList->toPlainText().right(300).toStdString();
    serveUntil([] { return false; }, 100);
    const QString sent = newWireLines().join('\n');
    EXPECT_FALSE(sent.contains("ECH")) << "the refused lines never left";
    EXPECT_FALSE(sent.contains("WIDT 0.000000300"));

    // Switched on behind the panel's back (a line of a settings file, another
    // program on the port): the exchange is a fault, not an answer.
    form->StatusTimer->stop();
    ASSERT_TRUE(waitFor([&] { return form->CommandCount() == 0; }));
    EXPECT_EQ(SendCommand(":SYST:COMM:USB:ECH ON"), "ok");
    const QString echoed = ask("*IDN?");
    EXPECT_EQ(echoed, "?link the line came back echoed");
    ASSERT_TRUE(waitFor(
        [&] {
            return form->linkState().lastReadBackComplete() &&
                   sim.transcriptLines().contains(":PULS6:MUX?");
        },
        10000));
    const QStringList wire = sim.transcriptLines();
    const qsizetype off =
        wire.indexOf(":SYST:COMM:USB:ECH OFF", wire.indexOf(":SYST:COMM:USB:ECH ON"));
    ASSERT_GT(off, 0) << "the panel put the echo off";
    EXPECT_GT(wire.indexOf(":PULS0:RES?", off), off) << "and read back after it";
    QString reply;
    ASSERT_TRUE(waitFor(
        [&] {
            reply = ask("*IDN?");
            return !reply.startsWith("?link");
        },
        10000));
    EXPECT_EQ(reply, idn);
    EXPECT_EQ(ask(":PULS1:DEL?"), "0.000002000");
    EXPECT_DOUBLE_EQ(form->ChDelayAdj[1]->value(), 2e-6) << "the panel shows what it holds";
    EXPECT_EQ(ask(":SYST:COMM:USB:ECH?"), "0");
}

// The panel's settings go back only to the instrument they were read from:
// the identity is asked first, and another one is named in the question.
TEST_F(LinkSupervision, SendBackAsksWhoAnswersFirst)
{
    restartSimulator({"--control", fifo});
    form->Initialize();
    ASSERT_TRUE(form->linkState().lastReadBackComplete());
    form->ChDelayAdj[1]->setValue(3e-6);
    form->SetChannelDelayEntry(form->ChDelayAdj[1], QChar('\r'));
    tick();
    ASSERT_TRUE(newWireLines().contains(":PULS1:DEL 0.000003000"));
    // Switched off and on with its defaults, and back on the line: the bar.
    control("power-cycle");
    control("hangup 200");
    ASSERT_TRUE(waitFor([&] { return !form->SettingsDiffBar->isHidden(); }, 10000))
        << status().toStdString() << " / " << newWireLines().join(' ').toStdString();
    ASSERT_TRUE(waitFor([&] { return !form->linkState().holdsExchanges() && !ExchangesHeld(); }));
    form->StatusTimer->stop();

    control("model X99");
    serveUntil([] { return false; }, 300); // the simulator takes the line
    clearWire();
    platform.answers = {MsgButton::No};
    form->SettingsDiffBar->SendBackBtn->click();
    EXPECT_EQ(newWireLines(), QStringList{"*IDN?"}) << "nothing but the question went out";
    ASSERT_EQ(platform.shown.size(), 1);
    EXPECT_TRUE(platform.messages.value(0).contains("X99, serial number 40123"))
        << platform.messages.value(0).toStdString();
    EXPECT_TRUE(platform.messages.value(0).contains("K40, serial number 40123"));

    // Told to send it anyway: sent, and not called unanswered.
    platform.answers = {MsgButton::Yes};
    platform.messages.clear();
    form->SettingsDiffBar->SendBackBtn->click();
    const QStringList sent = newWireLines();
    EXPECT_TRUE(sent.contains(":PULS1:DEL 0.000003000"));
    ASSERT_FALSE(platform.messages.isEmpty());
    EXPECT_FALSE(platform.messages.last().contains("did not answer"))
        << platform.messages.last().toStdString();
}

// Unplugged from COM5 and back as COM7 (the same serial number), with
// another instrument appearing on COM6 first: COM7 is opened, identified and
// read back, and the status line says where it went.
TEST_F(LinkSupervision, AnInstrumentThatComesBackOnAnotherPortIsFollowed)
{
    form->Initialize();
    ASSERT_TRUE(form->linkState().lastReadBackComplete());
    sim.stop(); // the link disappears with it
    ASSERT_TRUE(waitFor([&] { return status().contains("unplugged"); }, 5000))
        << status().toStdString();

    sim::SimProcess other;
    other.setProgram(QStringLiteral(VTLK40_SIM_PATH));
    ASSERT_TRUE(other.start(portDir.path(), 6, {"--serial", "55555"}));
    sim::SimProcess moved;
    moved.setProgram(QStringLiteral(VTLK40_SIM_PATH));
    ASSERT_TRUE(moved.start(portDir.path(), 7));

    ASSERT_TRUE(waitFor([&] { return status().contains("moved from COM5 to COM7"); }, 15000))
        << status().toStdString();
    EXPECT_EQ(form->ComPort->Port(), 7);
    const QStringList read = moved.transcriptLines();
    EXPECT_TRUE(read.contains(":PULS6:MUX?")) << "read back on the new port";
    EXPECT_TRUE(form->windowTitle().contains("40123"));
    EXPECT_TRUE(form->linkState().lastReadBackComplete());
    const QStringList asked = other.transcriptLines();
    EXPECT_EQ(asked.filter(QRegularExpression("^\\*IDN\\?$")).size(), asked.size())
        << "the other instrument was only asked who it is: " << asked.join(' ').toStdString();
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join('|').toStdString();
}

// A new port that answered as another instrument is asked again, less and
// less often: the instrument may come back in its place (here, the one on
// COM6 becomes it, as the simulator is told).
TEST_F(LinkSupervision, APortThatWasAnotherInstrumentIsAskedAgain)
{
    form->Initialize();
    ASSERT_TRUE(form->linkState().lastReadBackComplete());
    sim.stop();
    ASSERT_TRUE(waitFor([&] { return status().contains("unplugged"); }, 5000));
    const QString otherFifo = portDir.filePath("other-control");
    sim::SimProcess other;
    other.setProgram(QStringLiteral(VTLK40_SIM_PATH));
    ASSERT_TRUE(other.start(portDir.path(), 6, {"--serial", "55555", "--control", otherFifo}));
    ASSERT_TRUE(waitFor([&] { return other.transcriptLines().contains("*IDN?"); }, 5000));
    serveUntil([] { return false; }, 1500); // answered: not it
    EXPECT_TRUE(status().contains("unplugged")) << status().toStdString();
    {
        QFile f(otherFifo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("serial 40123\n");
    }
    ASSERT_TRUE(waitFor([&] { return status().contains("moved from COM5 to COM6"); }, 10000))
        << status().toStdString();
    EXPECT_TRUE(other.transcriptLines().contains(":PULS6:MUX?")) << "read back there";
}

TEST_F(LinkSupervision, TmpMoveThenGarble)
{
    restartSimulator({"--control", fifo});
    form->Initialize();
    ASSERT_TRUE(form->linkState().lastReadBackComplete());
    control("move 10 2300");
    serveUntil([] { return false; }, 300);
    control("garble-once");
    const bool ok = waitFor([&] { return status().contains("moved"); }, 20000);
    fprintf(stderr, "status: %s\nwire: %s\n", status().toUtf8().constData(),
            sim.transcriptLines().mid(sim.transcriptLines().size() - 10).join(' ').toUtf8().constData());
    EXPECT_TRUE(ok);
}
