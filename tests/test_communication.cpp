/*
 * Runs the exchange layer against a pseudo-terminal that plays the instrument on COM1. The fixture
 * hands its port, terminal and log to the layer's global setters, and a responder on another
 * thread answers each line from a table while the test thread waits inside a query or command. The
 * tests then compare the value returned, the bytes that reached the peer, and the lines logged and
 * echoed. Since port, sinks and switches are shared globals, setup resets them before use and
 * teardown resets them again before the fixture's members go.
 */
#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "platform/ScriptedPlatform.h"
#include "ptyfixture.h"

#include <QMap>
#include <QRegularExpression>
#include <QTime>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;

namespace
{

struct RecordingTerminal : TerminalSink {
    QStringList lines;
    // Grows in step with lines, so entry i is the colour of line i as long as neither list is
    // cleared alone.
    QList<QColor> colours;
    void appendLine(const QString &text, const QColor &colour) override
    {
        lines.append(text);
        colours.append(colour);
    }
    void clear() override { lines.clear(); }
};

struct RecordingLog : LogSink {
    QStringList lines;
    void writeLine(const QString &line) override { lines.append(line); }
};

// Replaces the time stamps "hh:nn:ss.zzz" by "T" so lines compare exactly.
QStringList withoutTimes(const QStringList &lines)
{
    static const QRegularExpression stamp(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d"));
    QStringList result;
    // Taken by value because replace() edits the string in place; the recorded lines must stay as
    // they were.
    for (QString line : lines)
        result.append(line.replace(stamp, QStringLiteral("T")));
    return result;
}

// An instrument on COM1 answering from a table (silent for unknown lines).
class CommunicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test talks to a port that
        // has no peer behind it.
        ASSERT_TRUE(peer.isOpen());
        ASSERT_TRUE(ports.link(1, peer));
        port.setShowErrors(false);
        port.setEndOfResponse("\r");
        // Every query that gets no answer waits this long, so the silent cases stay short.
        port.setResponseTime(300);
        // Comes before the setters, so that state left by an earlier test goes first and the reset
        // cannot undo what is set below.
        ResetCommunication();
        SetCommunicationPort(&port);
        SetTerminalSink(&terminal);
        SetLogSink(&log);
        LoggingEnabled = true;
    }
    void TearDown() override
    {
        responder.stop();
        // The layer was given the addresses of port, terminal and log, so it has to let go of them
        // before these members are destroyed.
        ResetCommunication();
    }

    // Keyed by the whole line as sent, with its question mark and CR LF. A line not in the table
    // yields an empty array, which leaves the query without a reply.
    QMap<QByteArray, QByteArray> replies;
    // Guards replies, which the responder's thread reads while the test thread may be adding to
    // it.
    std::mutex repliesMutex;
    ScriptedPlatform scripted;
    ScriptedPlatformScope scope{scripted};
    PortDir ports;
    PtyPeer peer;
    TZRComPort port;
    RecordingTerminal terminal;
    RecordingLog log;
    // Declared last, so it is built after the peer, table and mutex its callback uses, and
    // destroyed before them.
    PtyResponder responder{peer, [this](const QByteArray &line) {
                               std::lock_guard lock(repliesMutex);
                               return replies.value(line);
                           }};

    // A second call for the same line replaces its answer, which the table-driven tests rely on
    // when they reuse one query.
    void reply(const QByteArray &line, const QByteArray &answer)
    {
        std::lock_guard lock(repliesMutex);
        replies[line] = answer;
    }
};

} // namespace

TEST(CommunicationParse, RepliesConvertStrictly)
{
    // Each text goes through all three parsers. The limits show in the flags: 2147483648 is one
    // more than an int holds, so only the 64-bit and float parsers take it, and the twenty-digit
    // number fits a float alone. A comma is refused everywhere, both as a decimal point and as a
    // thousands separator.
    const struct {
        QString text;
        bool isInt;
        int intValue;
        bool isInt64;
        qint64 int64Value;
        bool isFloat;
        double floatValue;
    } cases[] = {
        {"12", true, 12, true, 12, true, 12},
        {"-7", true, -7, true, -7, true, -7},
        {"+3", true, 3, true, 3, true, 3},
        {"2147483648", false, 0, true, 2147483648LL, true, 2147483648.0},
        {"12.5", false, 0, false, 0, true, 12.5},
        {"1.0E-7", false, 0, false, 0, true, 1e-7},
        {"5e3", false, 0, false, 0, true, 5000},
        {".5", false, 0, false, 0, true, 0.5},
        {"1,5", false, 0, false, 0, false, 0},
        {"1,000.5", false, 0, false, 0, false, 0},
        {"abc", false, 0, false, 0, false, 0},
        {"inf", false, 0, false, 0, false, 0},
        {"1 2", false, 0, false, 0, false, 0},
        {"", false, 0, false, 0, false, 0},
        {"99999999999999999999", false, 0, false, 0, true, 1e20},
        {"5.", false, 0, false, 0, true, 5},
        {"-.5e-3", false, 0, false, 0, true, -0.0005},
        {".", false, 0, false, 0, false, 0},
        {"-", false, 0, false, 0, false, 0},
        {"+-1", false, 0, false, 0, false, 0},
        {"1e", false, 0, false, 0, false, 0},
        {"1e+", false, 0, false, 0, false, 0},
        {"1.2.3", false, 0, false, 0, false, 0},
        {"12\n", false, 0, false, 0, false, 0},
    };
    for (const auto &c : cases) {
        int i = 0;
        qint64 l = 0;
        double d = 0;
        EXPECT_EQ(parseReplyInt(c.text, i), c.isInt) << c.text.toStdString();
        EXPECT_EQ(parseReplyInt64(c.text, l), c.isInt64) << c.text.toStdString();
        EXPECT_EQ(parseReplyFloat(c.text, d), c.isFloat) << c.text.toStdString();
        // Values are compared only where the text was accepted; the zeros in the refused rows are
        // fillers, and what a parser leaves in its output then is not checked.
        if (c.isInt) {
            EXPECT_EQ(i, c.intValue);
        }
        if (c.isInt64) {
            EXPECT_EQ(l, c.int64Value);
        }
        if (c.isFloat) {
            EXPECT_DOUBLE_EQ(d, c.floatValue);
        }
    }
    // The first function keeps the leading blank, the second strips both ends, including the
    // control byte in front.
    EXPECT_EQ(trimRightControls(" 12 \r\n\t"), " 12");
    EXPECT_EQ(trimControls("\x01 12 \r"), "12");
    EXPECT_TRUE(
        QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$").match(timeStamp()).hasMatch());
    // The echo's time is the local wall clock's.
    const QTime stamped = QTime::fromString(timeStamp(), QStringLiteral("HH:mm:ss.zzz"));
    const int apart = std::abs(stamped.msecsTo(QTime::currentTime()));
    // The second test covers midnight: a stamp of 23:59:59.900 read at 00:00:00.100 is 86399800 ms
    // apart by this sum, though only 200 ms have passed.
    EXPECT_TRUE(apart < 1000 || apart > 86400000 - 1000) << timeStamp().toStdString();
}

TEST_F(CommunicationTest, QueryTrimsAtTheRightAndLogsBothLines)
{
    // The query functions add the question mark and CR LF themselves, so the table needs the
    // completed line.
    reply(":PULS1:DEL?\r\n", " 12 \r");
    EXPECT_EQ(QueryResponse(":PULS1:DEL"), " 12");
    EXPECT_EQ(LastCommand(), ":PULS1:DEL?");
    EXPECT_EQ(QueryInt(":PULS1:DEL"), 12);
    // Two blanks follow "Received(T):" because one belongs to the log's format and the other is
    // the reply's own leading blank.
    EXPECT_EQ(withoutTimes(log.lines), QStringList({
                                           "Sent    (T): :PULS1:DEL?",
                                           "Received(T):  12",
                                           "Sent    (T): :PULS1:DEL?",
                                           "Received(T):  12",
                                       }));
    EXPECT_TRUE(terminal.lines.isEmpty()); // queries are not echoed
    EXPECT_EQ(responder.lines().size(), 2);
}

TEST_F(CommunicationTest, BytesWaitingWhenAnExchangeStartsAreNeverTakenAsItsReply)
{
    // Exchanges come back to back; a stray reply that reached the port the
    // moment before one starts (still in the driver's hands) is dropped.
    reply(":PULS1:DEL?\r\n", "1\r");
    reply(":PULS1:STAT ON\r\n", "ok\r");
    // Opened beforehand, so that the stray bytes meet an open port and the start of the exchange
    // has to drop them, not the opening.
    ASSERT_TRUE(port.Open());
    // Whether the stray bytes have already arrived when the exchange starts depends on timing,
    // hence many rounds. A single "9" taken as the reply would also leave the real "1" waiting for
    // the next exchange.
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(peer.write("9\r"));
        ASSERT_EQ(QueryResponse(":PULS1:DEL"), "1") << "round " << round;
        ASSERT_EQ(LastReplyOutcome(), ReplyOutcome::Answered);
        ASSERT_TRUE(peer.write("stale\r"));
        ASSERT_EQ(SendCommand(":PULS1:STAT ON"), "ok") << "round " << round;
    }
}

TEST_F(CommunicationTest, NumericQueriesConvertOrLogTheFailure)
{
    // QueryInt64 keeps only the low 32 bits, read as unsigned: 4294967295 passes unchanged,
    // 4294967296 becomes 0 and -1 becomes 4294967295, none of them logged as a failure. Text that
    // does not convert gives 0 and one extra log line.
    const struct {
        QByteArray answer;
        char kind; // i: QueryInt, l: QueryInt64, f: QueryFloat
        double expected;
        bool failure;
    } cases[] = {
        {"4294967295\r", 'l', 4294967295.0, false},
        {"4294967296\r", 'l', 0, false},
        {"-1\r", 'l', 4294967295.0, false},
        {"1.0E-7\r", 'f', 0.0000001, false},
        {"1,5\r", 'f', 0, true},
        {"12.5\r", 'i', 0, true},
        {"OK\r", 'l', 0, true},
    };
    for (const auto &c : cases) {
        reply(":X?\r\n", c.answer);
        log.lines.clear();
        // A double holds every int and every 32-bit unsigned value exactly, so one variable serves
        // all three query functions.
        double value = -1;
        if (c.kind == 'i')
            value = QueryInt(":X");
        else if (c.kind == 'l')
            value = QueryInt64(":X");
        else
            value = QueryFloat(":X");
        EXPECT_DOUBLE_EQ(value, c.expected) << c.answer.constData();
        QStringList expectedLog = {"Sent    (T): :X?",
                                   "Received(T): " + QString::fromLatin1(c.answer).trimmed()};
        if (c.failure)
            expectedLog.append("Exception Error (T");
        EXPECT_EQ(withoutTimes(log.lines), expectedLog) << c.answer.constData();
    }
}

TEST_F(CommunicationTest, ControlBytesAtTheEndOfAReplyMakeItNoAnswer)
{
    // The reply's own end is CR (or CR LF); any other control byte, also
    // the last one, is a garbled line, not the number before it.
    const struct {
        // The row with a zero byte passes its length, 3, since building the array from the literal
        // alone would stop at the zero and lose the CR.
        QByteArray answer;
        ReplyOutcome outcome;
    } cases[] = {
        {"4\r", ReplyOutcome::Answered},
        {"4 \r", ReplyOutcome::Answered},
        {"4\r\n", ReplyOutcome::Answered},
        {QByteArray("4\0\r", 3), ReplyOutcome::LinkFault},
        {"4\x01\r", ReplyOutcome::LinkFault},
        {"4\t\r", ReplyOutcome::LinkFault},
    };
    for (const auto &c : cases) {
        reply(":X?\r\n", c.answer);
        QueryFloat(":X");
        // Shown in hex on failure because the control bytes that tell the rows apart would not be
        // visible.
        EXPECT_EQ(LastReplyOutcome(), c.outcome) << c.answer.toHex().constData();
    }
}

TEST_F(CommunicationTest, NoReplyGivesEmptyAndZeroWithoutAnExceptionLine)
{
    EXPECT_EQ(QueryResponse(":SILENT"), "");
    EXPECT_TRUE(port.TimedOut());
    // An empty reply is not treated as a failed conversion: the result is 0, but unlike "OK" in
    // the numeric test it adds no exception line.
    EXPECT_EQ(QueryInt(":SILENT"), 0);
    EXPECT_EQ(QueryFloat(":SILENT"), 0.0);
    EXPECT_EQ(withoutTimes(log.lines).mid(0, 2),
              QStringList({"Sent    (T): :SILENT?", "Received(T): "}));
    // Three queries with two lines each; an exception line would make the count higher.
    EXPECT_EQ(log.lines.size(), 6);
    EXPECT_FALSE(log.lines.join('\n').contains("Exception"));
}

TEST_F(CommunicationTest, CommandIsSentWithItsBlanksAndEchoedWithout)
{
    reply(":PULS1:STAT ON  \r\n", "ok\r");
    EXPECT_EQ(SendCommand(":PULS1:STAT ON  "), "ok");
    // The trailing blanks reach the instrument and the log unchanged; only the terminal's copy is
    // trimmed.
    EXPECT_EQ(responder.lines(), QList<QByteArray>({":PULS1:STAT ON  \r\n"}));
    EXPECT_EQ(withoutTimes(terminal.lines), QStringList({"(T) :PULS1:STAT ON", "(T) ok"}));
    EXPECT_EQ(terminal.colours, QList<QColor>({kSentColour, kReplyColour}));
    EXPECT_EQ(kReplyColour, QColor(0, 128, 0));
    EXPECT_EQ(withoutTimes(log.lines),
              QStringList({"Sent    (T): :PULS1:STAT ON  ", "Received(T): ok"}));

    // Logging off: no line at all.
    LoggingEnabled = false;
    log.lines.clear();
    SendCommand(":PULS1:STAT ON  ");
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(CommunicationTest, SuppressedCommandsAreDroppedButQueriesStillAsk)
{
    reply(":PULS1:WIDT?\r\n", "5\r");
    // Holds back commands only. SendCommand returns an empty string, echoes nothing and logs the
    // line as disabled, while the query below still goes out and gets its 5.
    SuppressCommands = true;
    EXPECT_EQ(SendCommand(":PULS1:STAT ON"), "");
    EXPECT_TRUE(terminal.lines.isEmpty());
    EXPECT_EQ(QueryInt(":PULS1:WIDT"), 5);
    EXPECT_EQ(responder.lines(), QList<QByteArray>({":PULS1:WIDT?\r\n"}));
    EXPECT_EQ(withoutTimes(log.lines),
              QStringList({"Command Disabled:    (T): :PULS1:STAT ON", "Sent    (T): :PULS1:WIDT?",
                           "Received(T): 5"}));
}

TEST_F(CommunicationTest, ExchangesStartedDuringAReadAreRefused)
{
    // Events are served during the wait only with AllowEvents on.
    port.setAllowEvents(true);
    port.setResponseTime(1000);
    // The starting text differs from the empty string a refused exchange returns, so the checks
    // also prove that the timer's function ran.
    QString nestedQuery = "unset", nestedCommand = "unset";
    // Fires 50 ms into the outer query's wait of up to 1000 ms. The table has no answer for the
    // outer line, so this function writes the reply itself once both nested calls have been
    // refused.
    QTimer::singleShot(50, [&] {
        nestedQuery = QueryResponse(":NESTED");
        nestedCommand = SendCommand(":NESTED ON");
        peer.write("late\r");
    });
    EXPECT_EQ(QueryResponse(":OUTER"), "late");
    EXPECT_EQ(nestedQuery, "");
    EXPECT_EQ(nestedCommand, "");
    // The refused command leaves a line of its own in the log, the refused query leaves none.
    EXPECT_EQ(withoutTimes(log.lines),
              QStringList({"Sent    (T): :OUTER?", "Comport in use:    (T): :NESTED ON",
                           "Received(T): late"}));
    // A refused exchange must not replace the line of the one still running.
    EXPECT_EQ(LastCommand(), ":OUTER?");
}

TEST_F(CommunicationTest, CommunicationsLostFollowsTheAnswer)
{
    const struct {
        MsgButton answer;
        QStringList calls;
    } cases[] = {
        {MsgButton::Yes, {"stop", "restart"}},
        {MsgButton::No, {"stop", "exit"}},
        {MsgButton::Ignore, {"stop", "start"}},
    };
    for (const auto &c : cases) {
        QStringList calls;
        // The hooks are told apart by position alone: stop, start, restart, exit. Stop runs first
        // whatever the answer is.
        SetCommunicationHooks({[&] { calls << "stop"; }, [&] { calls << "start"; },
                               [&] { calls << "restart"; }, [&] { calls << "exit"; }});
        scripted.answers = {c.answer};
        scripted.shown.clear();
        CommunicationsLost();
        EXPECT_EQ(calls, c.calls);
        // Fatal, because the checks below index the first box.
        ASSERT_EQ(scripted.shown.size(), 1);
        EXPECT_EQ(scripted.shown[0].text, "Communications lost. Restart?");
        EXPECT_EQ(scripted.shown[0].buttons,
                  QList<MsgButton>({MsgButton::Yes, MsgButton::No, MsgButton::Ignore}));
    }
}

// A port that does not open (demonstration mode reaches for a COM1 that is
// not there): the operator is asked once per line, never again for its
// reply, and the terminal shows the line as not sent instead of sent and
// answered with nothing.
TEST_F(CommunicationTest, APortThatDoesNotOpenSendsNothingAndSaysSo)
{
    port.setPort(2); // no COM2 in the port folder
    for (const bool boxes : {true, false}) {
        SCOPED_TRACE(boxes ? "error boxes on" : "error boxes off");
        scripted.shown.clear();
        scripted.answers = {MsgButton::Abort};
        terminal.lines.clear();
        terminal.colours.clear();
        log.lines.clear();
        port.setShowErrors(boxes);

        EXPECT_EQ(SendCommand(":PULS1:STAT 1"), "");
        EXPECT_EQ(QueryResponse(":PULS1:STAT"), "");
        EXPECT_EQ(LastReplyOutcome(), ReplyOutcome::NoReply);
        // The command and the query bring up one box each; a further attempt to open the port for
        // either reply would raise the count.
        ASSERT_EQ(scripted.shown.size(), boxes ? 2 : 0); // one for each line
        if (boxes) {
            EXPECT_EQ(scripted.shown.at(0).text, "Error opening COM2: ");
        }
        // Only the command appears, since queries are not echoed even when they fail.
        EXPECT_EQ(withoutTimes(terminal.lines),
                  QStringList({"(T) :PULS1:STAT 1 — not sent: COM2 did not open"}));
        EXPECT_EQ(terminal.colours, QList<QColor>({kNotSentColour}));
        EXPECT_TRUE(log.lines.isEmpty());
    }
    EXPECT_TRUE(responder.lines().isEmpty());
}
