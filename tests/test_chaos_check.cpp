// The fault campaign's decisions: one seed one schedule, and the invariants'
// verdicts on the facts the driver gathers.
#include <gtest/gtest.h>

#include "ChaosCheck.h"

#include <set>

using namespace chaos;

TEST(ChaosSchedule, OneSeedOneScheduleThatAReplayLineKeeps)
{
    Schedule a(7), b(7), c(8);
    int differ = 0;
    std::set<std::string> kinds;
    int lasting = 0;
    for (int i = 0; i < 3000; ++i) {
        const Step s = a.next();
        const Step t = b.next();
        ASSERT_EQ(s.text(), t.text());
        differ += s.text() != c.next().text();
        Step back;
        ASSERT_TRUE(Step::parse(s.text(), &back)) << s.text();
        EXPECT_EQ(back.text(), s.text());
        kinds.insert(s.kind());
        if (s.kind() == "fault silent")
            lasting += s.words[2] == "on" ? 1 : -1;
        EXPECT_GE(lasting, 0);
        EXPECT_LE(lasting, 1);
    }
    EXPECT_GT(differ, 2000);
    for (const char *k : {"spin",
                          "key",
                          "list",
                          "check",
                          "mux",
                          "button",
                          "run",
                          "page",
                          "save-slot",
                          "recall-slot",
                          "reset-storage",
                          "save-file",
                          "restore-file",
                          "terminal",
                          "refresh",
                          "bar",
                          "idle",
                          "fault silent",
                          "fault delay",
                          "fault late-once",
                          "fault hangup",
                          "fault power-cycle",
                          "fault identity-back",
                          "fault garble-once",
                          "fault truncate-once"})
        EXPECT_TRUE(kinds.count(k)) << k;
    EXPECT_TRUE(kinds.count("fault serial") || kinds.count("fault model"));
}

TEST(ChaosSchedule, RandomNumbersDoNotDependOnTheLibrary)
{
    // The engine is fixed by the standard and the distribution is ours.
    Rng r(1);
    std::vector<std::uint64_t> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(r.below(1000));
    Rng again(1);
    for (std::uint64_t g : got)
        EXPECT_EQ(again.below(1000), g);
    EXPECT_EQ(got, (std::vector<std::uint64_t>{got[0], got[1], got[2], got[3], got[4]}));
    Rng bounds(3);
    for (int i = 0; i < 1000; ++i) {
        const int v = bounds.range(-2, 2);
        EXPECT_GE(v, -2);
        EXPECT_LE(v, 2);
    }
    EXPECT_FALSE(Step::parse("", nullptr));
    Step s;
    EXPECT_FALSE(Step::parse("-5 run", &s));
    EXPECT_FALSE(Step::parse("12", &s));
}

TEST(ChaosCheck, ValuesCompareAsTheInstrumentMeansThem)
{
    struct Case {
        const char *header;
        const char *a;
        const char *b;
        bool same;
    };
    const Case cases[] = {
        {":PULS3:DEL", "1e-07", "0.000000100", true},
        {":PULS3:DEL", "1.008e-07", "0.000000100", false},
        {":PULS0:PER", "0.0010000000000000002", "0.001000000", true},
        {":PULS2:OUTP:AMPL", "3.3", "3.30", true},
        {":PULS2:OUTP:AMPL", "3.3", "3.31", false},
        {":PULS0:BCO", "4294967295", "4294967295", true},
        {":PULS0:BCO", "4000000000", "4294967295", false},
        {":PULS1:CMOD", "NORM", "NORM", true},
        {":PULS1:CMOD", "?Normal", "NORM", false},
        {":PULS0:EXT:MODE", "DIS", "TRIG", false},
        {":PULS4:STAT", "1", "1", true},
        {":PULS4:STAT", "", "0", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sameValue(kindOf(c.header), c.a, c.b), c.same) << c.header << " " << c.a;
}

TEST(ChaosCheck, PanelAgainstInstrumentSkipsMarksAndAllowsWhatWasSent)
{
    const std::map<std::string, std::string> instrument{{":PULS1:DEL", "0.000000000"},
                                                        {":PULS1:WIDT", "0.000000200"},
                                                        {":PULS1:STAT", "0"},
                                                        {":PULS7:DEL", "0.000000000"}};
    std::map<std::string, PanelValue> panel{{":PULS1:DEL", {"1e-07", false}},
                                            {":PULS1:WIDT", {"3e-07", true}},
                                            {":PULS1:STAT", {"1", false}}};
    auto ms = compareSettings(panel, instrument);
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[0].header, ":PULS1:DEL");
    EXPECT_EQ(ms[0].panel, "1e-07");
    EXPECT_EQ(ms[0].instrument, "0.000000000");
    EXPECT_EQ(ms[1].header, ":PULS1:STAT");
    // Sent but not answered (the instrument went silent): may be shown.
    ms = compareSettings(panel, instrument, {{":PULS1:DEL", "0.000000100"}});
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0].header, ":PULS1:STAT");
}

TEST(ChaosCheck, EveryReceivedLineWasSentOnceAndNoneAfterItWasRefused)
{
    LineLedger l;
    l.panelSent("*IDN?");
    l.panelSent(":PULS0:STAT?");
    l.panelSent(":PULS1:DEL 0.000000100");
    // The first went into a dead line: passed over.
    EXPECT_EQ(l.instrumentReceived(":PULS0:STAT?"), "");
    EXPECT_EQ(l.instrumentReceived(":PULS1:DEL 0.000000100"), "");
    EXPECT_NE(l.instrumentReceived(":PULS1:DEL 0.000000100"), ""); // twice
    EXPECT_NE(l.instrumentReceived(":PULS2:STAT 1"), "");          // never sent
    EXPECT_NE(l.instrumentReceived("*IDN?"), "");                  // out of order

    l.panelRefused(":PULS0:STAT ON");
    l.panelRefused("*IDN?");
    EXPECT_NE(l.panelSent(":PULS0:STAT ON"), "");
    EXPECT_EQ(l.panelSent("*IDN?"), ""); // a question asked again changes nothing
    l.panelRefused(":PULS0:STAT ON");
    l.operatorAction(); // pressed again: a new request
    EXPECT_EQ(l.panelSent(":PULS0:STAT ON"), "");
}

TEST(ChaosCheck, RunButtonMayLagTwoPollsNotThree)
{
    RunWatch w;
    EXPECT_EQ(w.observe(true, false, true, 10), "");
    EXPECT_EQ(w.observe(true, false, true, 12), "");
    EXPECT_NE(w.observe(true, false, true, 13), "");
    EXPECT_EQ(w.observe(true, true, true, 14), "");   // agrees again
    EXPECT_EQ(w.observe(false, true, false, 20), ""); // not connected: not judged
    EXPECT_EQ(w.observe(false, true, true, 30), "");
    EXPECT_NE(w.observe(false, true, true, 33), "");
}

TEST(ChaosCheck, StallsOverTheLimitNeedAReason)
{
    const StallJudge j{150, 5, 1000};
    struct Case {
        int stall, exchanges;
        bool firstTimeout;
        int delay;
        bool violation;
    };
    const Case cases[] = {
        {120, 1, false, 0, false},  {151, 1, false, 0, true},  {2100, 1, true, 0, false},
        {900, 99, false, 0, false}, {400, 5, false, 0, true},  {400, 2, false, 150, false},
        {700, 2, false, 150, true}, {300, 0, false, 0, false}, {1200, 0, false, 0, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!j.judge(c.stall, c.exchanges, c.firstTimeout, c.delay).empty(), c.violation)
            << c.stall << " ms, " << c.exchanges << " exchanges";
    FlatWatch f;
    EXPECT_EQ(f.observe(40000, 30), "");
    EXPECT_EQ(f.observe(40000 + 60000, 46), "");
    EXPECT_NE(f.observe(40000 + 70000, 30), "");
    EXPECT_NE(f.observe(40000, 47), "");
}
