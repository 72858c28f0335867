// The fault campaign's decisions: one seed one schedule, and the invariants'
// verdicts on the facts the driver gathers.
#include <gtest/gtest.h>

#include "ChaosCheck.h"

#include <algorithm>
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
                          "fault truncate-once",
                          "fault run",
                          "fault stray",
                          "pick",
                          "wheel",
                          "hold",
                          "fault on"})
        EXPECT_TRUE(kinds.count(k)) << k;
    EXPECT_TRUE(kinds.count("fault serial") || kinds.count("fault model"));
    // Kinds the panel follows only later are drawn only when asked for.
    EXPECT_FALSE(kinds.count("terminal-set") || kinds.count("fault move"));
    Schedule with(7, {"terminal-set", "move"});
    std::set<std::string> more;
    for (int i = 0; i < 3000; ++i)
        more.insert(with.next().kind());
    EXPECT_TRUE(more.count("terminal-set") && more.count("fault move"));
}

TEST(ChaosSchedule, EveryFaultThatLastsIsEndedAndTriggersOftenMeetAReadBack)
{
    Schedule s(11);
    int triggers = 0, refreshAfter = 0, longSilences = 0;
    bool armed = false, silent = false, slow = false;
    std::string last;
    long silentMs = 0, longestSilenceMs = 0;
    for (int i = 0; i < 20000; ++i) {
        const Step step = s.next();
        const auto &w = step.words;
        if (silent)
            silentMs += step.waitMs;
        if (last == "fault on" && w[0] == "refresh")
            ++refreshAfter;
        last = step.kind();
        if (step.kind() == "fault on") {
            if (w[2] == "clear") {
                EXPECT_TRUE(armed);
                armed = false;
            } else {
                EXPECT_FALSE(armed) << "one trigger at a time";
                armed = true;
                ++triggers;
                const auto &h = Schedule::triggerHeaders();
                EXPECT_NE(std::find(h.begin(), h.end(), w[2]), h.end()) << w[2];
            }
        } else if (step.kind() == "fault silent") {
            silent = w[2] == "on";
            longSilences += w.size() > 3;
            if (!silent)
                longestSilenceMs = std::max(longestSilenceMs, silentMs);
            silentMs = 0;
        } else if (step.kind() == "fault delay") {
            const int ms = std::stoi(w[2]);
            EXPECT_LE(ms, 1500);
            EXPECT_NE(slow, ms > 0);
            slow = ms > 0;
        }
    }
    EXPECT_GT(triggers, 20);
    EXPECT_GT(refreshAfter, triggers / 3);
    EXPECT_GT(longSilences, 0);
    EXPECT_GE(longestSilenceMs, 60000); // minutes, not steps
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

TEST(ChaosCheck, HeldControlsMayShowWhatWasLastReadThroughAPowerCycle)
{
    // Powered off and on behind a dead line: the instrument holds defaults.
    const std::map<std::string, std::string> instrument{
        {":PULS1:DEL", "0.000000000"}, {":PULS1:POL", "NORM"}, {":PULS2:STAT", "0"}};
    const std::map<std::string, std::string> lastRead{
        {":PULS1:DEL", "0.000000300"}, {":PULS1:POL", "INV"}, {":PULS2:STAT", "0"}};
    struct Case {
        const char *header;
        const char *shown;
        bool marked;
        bool violation;
    };
    const Case cases[] = {
        {":PULS1:DEL", "3e-07", false, false}, // as last read
        {":PULS1:DEL", "0", false, false},     // as the instrument holds now
        {":PULS1:DEL", "5e-07", false, true},  // an edit made while unplugged, never sent
        {":PULS1:DEL", "5e-07", true, false},  // ... marked as not sent
        {":PULS1:POL", "INV", false, false},   //
        {":PULS2:STAT", "1", false, true},     //
        {":PULS2:STAT", "1", true, false},     //
    };
    for (const Case &c : cases) {
        const std::map<std::string, PanelValue> panel{{c.header, {c.shown, c.marked, c.marked}}};
        EXPECT_EQ(compareSettings(panel, instrument, {}, lastRead).size(), c.violation ? 1u : 0u)
            << c.header << " " << c.shown;
    }
    // An edit taken while held shows up even under a "not sent" mark.
    const std::map<std::string, PanelValue> before{{":PULS1:DEL", {"3e-07", false, false}},
                                                   {":PULS1:POL", {"INV", false, false}}};
    const std::map<std::string, PanelValue> after{{":PULS1:DEL", {"3.04e-07", true, true}},
                                                  {":PULS1:POL", {"INV", true, true}}};
    EXPECT_EQ(changedControls(before, after), std::vector<std::string>{":PULS1:DEL"});
    EXPECT_TRUE(changedControls(before, before).empty());
    std::string which;
    EXPECT_EQ(notReadMarks(
                  {{":A", {"1", true, true}}, {":B", {"1", true, false}}, {":C", {"", true, true}}},
                  &which),
              2);
    EXPECT_EQ(which, ":A :C");
}

TEST(ChaosCheck, ReadBackIsSpottedOnlyWhole)
{
    ReadBackSpotter spot({"*IDN?", ":A?", ":B?", ":C?"});
    using Seen = ReadBackSpotter::Seen;
    const auto feed = [&](std::initializer_list<const char *> lines) {
        std::vector<Seen> out;
        for (const char *l : lines)
            out.push_back(spot.received(l));
        return out;
    };
    // The probe's identification, then the read-back; a poll cuts one short.
    EXPECT_EQ(feed({"*IDN?", "*IDN?", ":A?", ":B?", ":C?"}),
              (std::vector<Seen>{Seen::Nothing, Seen::Nothing, Seen::Started, Seen::Nothing,
                                 Seen::Complete}));
    EXPECT_EQ(feed({"*IDN?", ":A?", ":PULS0:STAT?", ":B?", ":C?"}),
              (std::vector<Seen>{Seen::Nothing, Seen::Started, Seen::Nothing, Seen::Nothing,
                                 Seen::Nothing}));
}

TEST(ChaosCheck, ASpoiledReadBackReplyLeavesItsControlHatched)
{
    EXPECT_EQ(settingHeader(":puls3:del?"), ":PULS3:DEL");
    EXPECT_EQ(settingHeader(":PULS0:EXT:MOD?"), ":PULS0:EXT:MODE");
    EXPECT_EQ(settingHeader(":PULS1:POL INV"), ":PULS1:POL");

    const std::map<std::string, PanelValue> hatched{{":PULS1:POL", {"NORM", true, true}},
                                                    {":PULS3:DEL", {"0", true, true}}};
    const std::map<std::string, PanelValue> plain{{":PULS1:POL", {"NORM", false, false}},
                                                  {":PULS3:DEL", {"0", false, false}}};
    SpoiledReadWatch w;
    w.received(10, "*IDN?", true);
    w.received(11, ":PULS1:POL?", true);
    w.received(12, ":PULS3:DEL?", true);
    w.received(13, ":PULS1:POL?", false); // a script asks again
    w.received(14, ":PULS3:DEL?", false);
    EXPECT_FALSE(w.spoiled(14)); // a script's question: no control owed
    EXPECT_FALSE(w.spoiled(11)); // asked again since
    EXPECT_FALSE(w.spoiled(99)); // long gone
    EXPECT_EQ(w.judge(plain, true) + w.judge(plain, false), ""); // 12 was asked again at 14

    w.received(20, ":PULS1:POL?", true);
    w.received(21, ":PULS3:DEL?", true);
    EXPECT_TRUE(w.spoiled(20));
    EXPECT_EQ(w.judge(plain, false), ""); // no number owed
    EXPECT_NE(w.judge(plain, true).find(":PULS1:POL shows NORM"), std::string::npos);
    EXPECT_EQ(w.judge(plain, true) + w.judge(plain, false), ""); // judged once
    EXPECT_TRUE(w.spoiled(21));
    EXPECT_EQ(w.judge(hatched, true) + w.judge(hatched, false), "");
    // Set again before the check: that line's business now.
    w.received(30, ":PULS1:POL?", true);
    EXPECT_TRUE(w.spoiled(30));
    w.received(31, ":PULS1:POL INV", false);
    EXPECT_EQ(w.judge(plain, true) + w.judge(plain, false), "");
    // The identification has no control.
    w.received(40, "*IDN?", true);
    EXPECT_TRUE(w.spoiled(40));
    EXPECT_EQ(w.judge(plain, true) + w.judge(plain, false), "");
    // Numbers and words are judged apart.
    w.received(50, ":PULS3:DEL?", true);
    EXPECT_TRUE(w.spoiled(50));
    EXPECT_EQ(w.judge(plain, true), "");
    EXPECT_NE(w.judge(plain, false).find(":PULS3:DEL shows 0"), std::string::npos);
}

TEST(ChaosCheck, RecoveryWithinTheBound)
{
    using Face = RecoveryWatch::Face;
    const Face good{true, false, 0, ""};
    const Face locked{false, true, 0, ""};
    const Face hatched{true, false, 3, ":PULS1:DEL"};
    RecoveryWatch w;
    const int bound = w.boundMs(0);
    EXPECT_EQ(bound, 5000 + 110 * 25);
    EXPECT_GT(w.boundMs(1500), 150000); // a slow read-back takes its time

    // The line went: while the instrument is away nothing is judged.
    w.disturbed(1000);
    w.linkLost(1100);
    EXPECT_EQ(w.observe(59000, false, 0, locked), "");
    // Back at 60 s: locked within the bound is fine, beyond it is not.
    EXPECT_EQ(w.observe(60000, true, 0, locked), "");
    EXPECT_EQ(w.observe(60000 + bound, true, 0, locked), "");
    const std::string v = w.observe(60001 + bound, true, 0, locked);
    EXPECT_NE(v.find("not connected"), std::string::npos) << v;
    EXPECT_NE(v.find("no read-back"), std::string::npos) << v;
    // Said once per bound, not at every check.
    EXPECT_EQ(w.observe(60002 + bound, true, 0, locked), "");
    EXPECT_NE(w.observe(60002 + 2 * bound, true, 0, locked), "");

    // Back on another port than the panel's: it is asked there only every 8 s.
    Face away = locked;
    away.elsewhere = true;
    RecoveryWatch moved;
    moved.linkLost(0);
    EXPECT_EQ(moved.observe(100, true, 0, away), "");
    EXPECT_EQ(moved.observe(100 + bound + 8000, true, 0, away), "");
    EXPECT_NE(moved.observe(101 + bound + 8000, true, 0, away), "");

    // Connected again without a read-back: still owed.
    RecoveryWatch r;
    r.disturbed(0);
    r.linkLost(10);
    EXPECT_EQ(r.observe(20, true, 0, good), "");
    EXPECT_NE(r.observe(bound + 21, true, 0, good), "");
    // A read-back that began before the link went does not pay the debt.
    RecoveryWatch early;
    early.readBackStarted(5, 1);
    early.linkLost(10);
    early.readBackComplete(20);
    EXPECT_EQ(early.observe(20, true, 0, good), "");
    EXPECT_NE(early.observe(bound + 100, true, 0, good), "");
    r.readBackStarted(bound + 30, 100);
    r.readBackComplete(bound + 300);
    EXPECT_EQ(r.observe(3 * bound, true, 0, good), "");

    // Marks left after a clean read-back are a fault; after a reply spoiled
    // since the read-back began they wait for the next one.
    r.replySpoiled(99); // before it: the read-back was clean
    EXPECT_NE(r.observe(5 * bound, true, 0, hatched), "");
    r.replySpoiled(150);
    EXPECT_EQ(r.observe(7 * bound, true, 0, hatched), "");
    r.readBackStarted(7 * bound + 10, 300);
    EXPECT_NE(r.observe(9 * bound, true, 0, hatched), "");
}

TEST(ChaosCheck, AnotherInstrumentIsLeftAlone)
{
    struct Case {
        const char *line;
        Who who;
        bool sendingBack, yes;
        bool violation;
    };
    const Case cases[] = {
        {"*IDN?", Who::OtherModel, false, false, false},
        {":PULS0:RES?", Who::OtherModel, false, false, true},
        {":PULS0:STAT?", Who::OtherModel, false, false, true},
        {":PULS1:DEL 0.000000100", Who::OtherModel, true, true, true},
        {":PULS1:DEL?", Who::OtherSerial, true, false, false}, // asking first is fine
        {":PULS1:DEL 0.000000100", Who::OtherSerial, true, false, true},
        {":PULS1:DEL 0.000000100", Who::OtherSerial, true, true, false},
        {":PULS1:DEL 0.000000100", Who::OtherSerial, false, false, false}, // the operator's edit
        {":PULS1:DEL 0.000000100", Who::Home, true, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!judgeIdentity(c.line, c.who, c.sendingBack, c.yes).empty(), c.violation)
            << c.line << " " << int(c.who);
}

TEST(ChaosCheck, StatusPollsEveryTwoSecondsWhileConnected)
{
    PollWatch p;
    p.marginMs = 0; // the bare rule
    struct Obs {
        long long ms;
        bool eligible;
        long polls;
        int delay;
        bool violation;
    };
    const Obs seq[] = {
        {0, true, 1, 0, false},
        {900, true, 1, 0, false},
        {1900, true, 1, 0, false},
        {2100, true, 1, 0, true},
        {2200, true, 2, 0, false},
        {3100, true, 2, 0, false},
        {4100, true, 2, 0, false}, // reported at 2100: a new gap starts there
        {4300, false, 2, 0, false},
        {9000, false, 2, 0, false}, // locked: not judged
        {9900, true, 2, 0, false},
        {10800, true, 2, 0, false},
        {11700, true, 2, 0, true},
        // The loop held 50 s (a slow read-back): no poll could run then.
        {61700, true, 2, 0, false},
        {62600, true, 2, 0, false},
        {62700, true, 3, 1500, false},
        {63600, true, 3, 1500, false}, // a slow instrument
        {64500, true, 3, 1500, false},
        {65400, true, 3, 1500, false},
        {66300, true, 3, 1500, false},
        {67200, true, 3, 1500, false},
        {68100, true, 3, 1500, false},
        {69000, true, 3, 1500, false},
        {69900, true, 3, 1500, false},
        {70800, true, 3, 1500, true},
    };
    for (const Obs &o : seq)
        EXPECT_EQ(!p.observe(o.ms, o.eligible, o.polls, o.delay).empty(), o.violation) << o.ms;
    // A read-back ran between two looks (many exchanges): the poll's timer
    // starts after it, and so does the clock.
    PollWatch r;
    r.marginMs = 0;
    EXPECT_TRUE(r.observe(0, false, 1, 0, 5).empty());
    EXPECT_TRUE(r.observe(900, true, 1, 0, 105).empty());
    EXPECT_TRUE(r.observe(1800, true, 1, 0, 105).empty());
    EXPECT_TRUE(r.observe(2700, true, 1, 0, 106).empty());
    EXPECT_FALSE(r.observe(3000, true, 1, 0, 106).empty());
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
    const StallJudge j; // 150 ms; bulk beyond 5 lines at 25 ms each; a 2 s timeout; 1 s idle
    struct Case {
        int stall, exchanges;
        bool firstTimeout;
        int delay;
        bool violation;
    };
    const Case cases[] = {
        {120, 1, false, 0, false},
        {151, 1, false, 0, true},
        {2100, 1, true, 0, false},
        {900, 99, false, 0, false},
        {400, 5, false, 0, true},
        {400, 2, false, 150, false},
        {700, 2, false, 150, true},
        {300, 0, false, 0, false},
        {1200, 0, false, 0, true},
        // No excuse is unbounded: a timeout's wait, a bulk operation's lines.
        {2400, 1, true, 0, true},
        {2400, 0, true, 0, true},
        {9000, 99, false, 0, true},
        {2500, 99, false, 0, false},
        {15000, 99, false, 150, false},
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
