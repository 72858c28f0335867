// The instrument link under faults: a silent, slow, garbling or unterminated
// instrument (the simulator's misbehaviour options), and replies a pseudo-
// terminal peer shapes by hand: NUL bytes, a late reply, a megabyte reply.
// Every exchange must end within the response time, use little CPU while it
// waits, keep memory bounded and leave the next exchange clean.

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "platform/ScriptedPlatform.h"
#include "ptyfixture.h"
#include "residentsize.h"
#include "simulator/SimServer.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace std::chrono_literals;

namespace
{

// The simulator's identification without its terminator, as QueryResponse returns it.
constexpr auto kIdentity = "VTL,K40,40123,2.1.0-1.3.2";

// User plus system time of the calling thread alone, in milliseconds, so work done on other
// threads of this process, such as a peer's replies, is not charged to the wait.
double threadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
           usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

// The high-water mark of the whole process, in KiB on Linux. It never falls, so a difference
// between two calls shows growth beyond the earlier peak, not current use.
long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A port on COM3 of a private port folder, registered with the command layer.
class LinkFault : public ::testing::Test
{
protected:
    // The port is set up but left closed, because the link for COM3 does not exist yet; a test or
    // derived fixture opens it once something stands behind it.
    void SetUp() override
    {
        scope = std::make_unique<ScriptedPlatformScope>(scripted);
        ResetCommunication();
        port.setShowErrors(false);
        port.setEndOfResponse("\r");
        port.setResponseTime(2000);
        port.setPort(3);
        SetCommunicationPort(&port);
    }
    void TearDown() override
    {
        port.Close();
        ResetCommunication();
    }

    ScriptedPlatform scripted;
    std::unique_ptr<ScriptedPlatformScope> scope;
    PortDir ports;
    TZRComPort port;
};

struct SimCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table below must not capture anything.
    void (*misbehave)(sim::SimOptions &);
    quint32 responseMs;
    bool timedOut;
    const char *reply; ///< nullptr: not known in advance (garbage)
    int settleMs = 0;  ///< until a late reply has come and gone
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SimCase; otherwise failures print the raw bytes of the struct.
void PrintTo(const SimCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimulatorFault : public LinkFault, public ::testing::WithParamInterface<SimCase>
{
};

} // namespace

TEST_P(SimulatorFault, ExchangeEndsInTimeAndTheLineCarriesOnlyWhatWasAsked)
{
    const SimCase &c = GetParam();
    sim::SimOptions options;
    options.portDir = QFileInfo(ports.path(3)).path();
    options.com = 3;
    c.misbehave(options);
    sim::SimServer server(options);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    port.setResponseTime(c.responseMs);
    ASSERT_TRUE(port.Open());

    // Repeating the exchange shows that a failed one does not spoil those after it.
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = threadCpuMs();
        const QString reply = QueryResponse("*IDN");
        // Judged below against the time waited: a 150 ms wait may use 0.25 * 150 + 20 = 57.5 ms.
        // The fixed 20 ms keeps quick replies from failing on the cost of the call itself.
        const double cpu = threadCpuMs() - cpuBefore;
        const qint64 waited = clock.elapsed();

        EXPECT_EQ(port.TimedOut(), c.timedOut) << "round " << round;
        if (c.reply) {
            EXPECT_EQ(reply, QString::fromLatin1(c.reply)) << "round " << round;
        } else {
            EXPECT_LE(reply.size(), 32);
        }
        // A reply that arrives may end the exchange early, so the full wait is demanded only where
        // a timeout is expected.
        if (c.timedOut) {
            EXPECT_GE(waited, c.responseMs);
        }
        EXPECT_LT(waited, c.responseMs + 500);
        // The wait sleeps in poll(): a generous bound, far above what it takes.
        EXPECT_LT(cpu, 0.25 * double(waited) + 20) << "waited " << waited << " ms";
        // In the slower_than_response_time case the query gives up at 150 ms and the reply comes
        // at 400 ms. Sleeping 350 ms more reaches 500 ms, so the late reply has landed before the
        // next query.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.settleMs));
        // Whatever the reply, numbers read from it are plain values.
        (void)QueryInt("*IDN");
        std::this_thread::sleep_for(std::chrono::milliseconds(c.settleMs));
        (void)QueryFloat("*IDN");
        std::this_thread::sleep_for(std::chrono::milliseconds(c.settleMs));
    }
    std::this_thread::sleep_for(100ms);
    // Three rounds of three queries make nine lines, each with the question mark the query
    // functions append. Equality also rules out a retry after a timeout.
    const QByteArrayList expected(9, QByteArray("*IDN?"));
    EXPECT_EQ(server.receivedLines(), expected);
    server.stop();
}

// With no_terminator the whole identity arrives, yet the exchange runs into its timeout because
// nothing marks the end; the text is still returned. The names become part of the test names,
// which is why they use underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, SimulatorFault,
    ::testing::Values(SimCase{"silent", [](sim::SimOptions &o) { o.silent = true; }, 150, true, ""},
                      SimCase{"slow_within_response_time",
                              [](sim::SimOptions &o) { o.delayMs = 200; }, 400, false, kIdentity},
                      SimCase{"slower_than_response_time",
                              [](sim::SimOptions &o) { o.delayMs = 400; }, 150, true, "", 350},
                      SimCase{"no_terminator", [](sim::SimOptions &o) { o.noTerminator = true; },
                              150, true, kIdentity},
                      SimCase{"garbage", [](sim::SimOptions &o) { o.garbage = true; }, 500, false,
                              nullptr}),
    [](const ::testing::TestParamInfo<SimCase> &info) { return std::string(info.param.name); });

// A peer on a pseudo-terminal that answers what the test tells it.
class PeerFault : public LinkFault
{
protected:
    // The base set-up picks COM3 first, then the link is made, then the port opened, since Open
    // needs both. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        LinkFault::SetUp();
        ASSERT_TRUE(peer.isOpen());
        ASSERT_TRUE(ports.link(3, peer));
        ASSERT_TRUE(port.Open());
    }
    void TearDown() override
    {
        // Null when the test never called answer() or when SetUp stopped early.
        if (responder)
            responder->stop();
        LinkFault::TearDown();
    }
    void answer(PtyResponder::Answer a) { responder = std::make_unique<PtyResponder>(peer, a); }

    PtyPeer peer;
    // Declared after peer, which it works on, so it is destroyed first.
    std::unique_ptr<PtyResponder> responder;
};

TEST_F(PeerFault, NulBytesAndControlCharactersInReplies)
{
    struct Row {
        QByteArray wire;
        QString text; // QueryResponse
        int number;   // QueryInt
    };
    // Lengths are given because a literal with a NUL inside would otherwise be cut there. The
    // literals are split because "\0" followed directly by "12" would be read as the single octal
    // escape \012. The rows show that trailing NULs are dropped while leading and inner ones stay
    // in the text; as a number, leading NULs are skipped but one between digits gives 0.
    const QList<Row> rows{
        {QByteArray("\0\0"
                    "12\r",
                    5),
         QString::fromLatin1("\0\0"
                             "12",
                             4),
         12},
        {QByteArray("12\0\0\r", 5), "12", 12},
        {QByteArray("1\0"
                    "2\r",
                    4),
         QString::fromLatin1("1\0"
                             "2",
                             3),
         0},
        {QByteArray("\0\r", 2), "", 0},
        {QByteArray("\x01\x7f\xff\r"), QString::fromLatin1("\x01\x7f\xff"), 0},
        {QByteArray("\n\n7\r"), "\n\n7", 7},
    };
    QByteArray current;
    std::mutex mutex;
    answer([&](const QByteArray &) {
        std::lock_guard lock(mutex);
        return current;
    });
    for (const Row &row : rows) {
        {
            // Released before the query below: the answer takes the same lock, so holding it
            // across the query would keep the reply back until the timeout.
            std::lock_guard lock(mutex);
            current = row.wire;
        }
        EXPECT_EQ(QueryResponse(":PULS1:BCO"), row.text) << row.wire.toHex().constData();
        EXPECT_EQ(QueryInt(":PULS1:BCO"), row.number) << row.wire.toHex().constData();
        EXPECT_FALSE(port.TimedOut());
    }
}

TEST_F(PeerFault, ALateReplyIsDiscardedByTheNextExchange)
{
    answer([](const QByteArray &line) {
        if (line.startsWith(":LATE")) {
            std::this_thread::sleep_for(300ms);
            return QByteArray("stale\r");
        }
        return QByteArray("fresh\r");
    });
    // The query gives up at 100 ms and the sleep below ends at about 500 ms, well after the stale
    // reply sent at 300 ms. The next exchange must drop that input before it reads its own reply.
    port.setResponseTime(100);
    EXPECT_EQ(QueryResponse(":LATE"), "");
    EXPECT_TRUE(port.TimedOut());
    std::this_thread::sleep_for(400ms); // the stale reply now waits in the input queue
    EXPECT_EQ(QueryResponse(":NEXT"), "fresh");
    EXPECT_EQ(SendCommand(":NEXT 1"), "fresh");
}

TEST_F(PeerFault, AMegabyteReplyIsCutAt64KiBAndMemoryStaysBounded)
{
    const QByteArray megabyte(1024 * 1024, 'A');
    answer([&](const QByteArray &line) {
        if (line.startsWith(":BIG?"))
            return megabyte + '\r';
        // Without a terminator the exchange ends by timeout, yet the text it returns is held to
        // the same limit.
        if (line.startsWith(":ENDLESS?"))
            return megabyte;
        return QByteArray("42\r");
    });
    port.setResponseTime(3000);
    // Taken once the test's own megabyte exists, so that buffer is not counted as growth.
    const long rssBefore = peakRssKb();
    for (int round = 0; round < 4; ++round) {
        const QString cut = QueryResponse(":BIG");
        EXPECT_EQ(cut.size(), TZRComPort::kMaxReply);
        EXPECT_FALSE(port.TimedOut());
        EXPECT_EQ(QueryInt(":SMALL"), 42) << "the rest of the long reply leaked into the next";
    }
    port.setResponseTime(1000);
    EXPECT_EQ(QueryResponse(":ENDLESS").size(), TZRComPort::kMaxReply);
    EXPECT_TRUE(port.TimedOut());
    port.setResponseTime(3000);
    EXPECT_EQ(QueryInt(":SMALL"), 42);
    // Each megabyte passed through once; nothing near it was held.
    if (kResidentSizeMeaningful) {
        EXPECT_LT(peakRssKb() - rssBefore, 8 * 1024);
    }
}
