// The timing diagram's model without a window: settings in, edges, firings
// and flags out, and the default span, units and ticks of the view.
#include "timingsettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{

// Builds timing settings, hands them to the diagram functions and compares the result with
// hand-worked times. Each table row starts from quietSettings(), whose period is 1 µs, and a setup
// function changes what the case is about. The first table checks edges, firings and flags in a
// given window; further tests cover labels, the default span, units and ticks. The last table has
// no hand-worked answers: it computes the columns of a view in two ways and requires them to
// agree.
struct Level {
    double time;
    bool rising;
};

// One window on one row of the diagram. The row number indexes the traces directly, and the flags
// must match exactly, so 0 demands that no flag is raised.
struct DiagramCase {
    const char *what;
    void (*setup)(TimingSettings &);
    double from;
    double to;
    int row; // 0 T0, 1..6 A..F
    // The level on entering the window. It stands in for edges before the window: a pulse that
    // began earlier shows up here and as a falling edge, without a rising one.
    bool startsHigh;
    std::vector<Level> edges;  // expected on the row (channels)
    std::vector<double> fires; // expected on the row (T0)
    unsigned flags;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const DiagramCase &c, std::ostream *os)
{
    *os << c.what;
}

class DiagramTable : public ::testing::TestWithParam<DiagramCase>
{
};

TEST_P(DiagramTable, EdgesFiringsAndFlags)
{
    const DiagramCase &c = GetParam();
    TimingSettings s = quietSettings();
    c.setup(s);
    const TimingDiagram d = buildTimingDiagram(s, c.from, c.to);
    const TimingTrace &t = d.traces[std::size_t(c.row)];
    EXPECT_EQ(t.startsHigh, c.startsHigh);
    // The sizes must agree before the loop, which indexes both lists; ASSERT leaves the test here
    // instead of reading past the shorter one.
    ASSERT_EQ(t.edges.size(), c.edges.size());
    for (std::size_t i = 0; i < c.edges.size(); ++i) {
        // The tolerance of 1e-15 s is a millionth of a nanosecond: enough for the rounding in sums
        // such as 1000 µs + 100 ns, far too little to hide a wrong step.
        EXPECT_NEAR(t.edges[i].time, c.edges[i].time, 1e-15) << "edge " << i;
        EXPECT_EQ(t.edges[i].rising, c.edges[i].rising) << "edge " << i;
    }
    ASSERT_EQ(t.fires.size(), c.fires.size());
    for (std::size_t i = 0; i < c.fires.size(); ++i)
        EXPECT_NEAR(t.fires[i], c.fires[i], 1e-15) << "firing " << i;
    // The flag names are added to the message because the bare numbers say little in a failure.
    EXPECT_EQ(t.flags, c.flags) << timingFlagTexts(t.flags).join(", ").toStdString();
}

// Pulses [start, start + width) at each start, as the rising and falling edges.
std::vector<Level> pulses(std::initializer_list<double> starts, double width)
{
    std::vector<Level> edges;
    // Nothing is merged or sorted here, so the starts must be ascending and further apart than the
    // width. Cases where pulses touch or overlap spell out their edges with levels() or give the
    // merged width. Starts of 100 and 1100 ns with a width of 50 ns give edges at 100, 150, 1100
    // and 1150 ns.
    for (const double s : starts) {
        edges.push_back({s, true});
        edges.push_back({s + width, false});
    }
    return edges;
}

// Rows for T0 expect firings and no edges, rows for channels expect edges and no firings; these
// two fill the side that must stay empty.
const std::vector<Level> kNoEdges;
const std::vector<double> kNoFirings;

// Named lists keep the table one case to a few lines.
std::vector<Level> levels(std::vector<Level> edges)
{
    return edges;
}

std::vector<double> firings(std::vector<double> times)
{
    return times;
}

// The settings of the cases below, each on top of quietSettings().
void aOnT0(TimingSettings &s)
{
    // With T0 firing at 0 and 1 µs, A is high from 100 to 150 ns and from 1100 to 1150 ns.
    pulse(s, 1, 100 * ns, 50 * ns);
}

void chainABC(TimingSettings &s)
{
    pulse(s, 1, 100 * ns, 50 * ns);
    // The last argument is the sync source, 1 for A. B starts at 100 + 250 = 350 ns; counting from
    // A's end would give 400 ns.
    pulse(s, 2, 250 * ns, 40 * ns, 1);
    // C follows B, so the delays add up along the chain: 100 + 250 + 30 = 380 ns.
    pulse(s, 3, 30 * ns, 20 * ns, 2);
}

// C shows the OR of A and B, which overlap; B's output is off, its timer runs.
void muxAOrBOnC(TimingSettings &s)
{
    pulse(s, 1, 100 * ns, 50 * ns);
    // A covers 100 to 150 ns and B 130 to 230 ns, so their OR is a single pulse from 100 to 230
    // ns, the 130 ns width the table expects.
    pulse(s, 2, 130 * ns, 100 * ns);
    s.channel(2).EnableState = 0;
    // C's own pulse is placed well away from the other two, so that it would show as extra edges
    // if it leaked into the output.
    pulse(s, 3, 600 * ns, 50 * ns);
    // Bit 0 stands for A and bit 1 for B. C's own bit 2 is left out.
    s.channel(3).MuxMask = 0b11;
}

void aInverted(TimingSettings &s)
{
    aOnT0(s);
    // Polarity 0 inverts the output: it rests high, falls at 100 ns and rises again at 150 ns.
    s.channel(1).Polarity = 0;
}

void aWaits2(TimingSettings &s)
{
    aOnT0(s);
    // The firings at 0 and 1 µs are used up by waiting, so the first pulse comes at 2000 + 100 =
    // 2100 ns.
    s.channel(1).WaitCount = 2;
}

void t0Burst2(TimingSettings &s)
{
    // Mode 2 is a burst, for T0 and for a channel alike; 1 is a single shot and 3 a duty cycle.
    s.systemMode = 2;
    s.systemBurstCount = 2;
}

void t0Burst2WithA(TimingSettings &s)
{
    t0Burst2(s);
    aOnT0(s);
}

void t0Duty2On1Off(TimingSettings &s)
{
    s.systemMode = 3;
    // The cycle is three periods long: T0 fires at 0 and 1 µs, is silent at 2 µs and starts over
    // at 3 µs.
    s.systemDutyOnCount = 2;
    s.systemDutyOffCount = 1;
}

void aBurst3AfterWait1(TimingSettings &s)
{
    aOnT0(s);
    s.channel(1).Mode = 2;
    s.channel(1).BurstCount = 3;
    // The wait comes before the burst and takes nothing from its count: the firing at 0 is skipped
    // and the next three give pulses at 1100, 2100 and 3100 ns.
    s.channel(1).WaitCount = 1;
}

void aDuty1On2Off(TimingSettings &s)
{
    aOnT0(s);
    s.channel(1).Mode = 3;
    // One firing in three gets through, which puts the pulses at 100, 3100 and 6100 ns.
    s.channel(1).DutyOnCount = 1;
    s.channel(1).DutyOffCount = 2;
}

void bSingleShotOfABurst(TimingSettings &s)
{
    aOnT0(s);
    s.channel(1).Mode = 2;
    s.channel(1).BurstCount = 3;
    // A fires three times, but B takes only the first: 100 + 10 = 110 ns.
    pulse(s, 2, 10 * ns, 20 * ns, 1);
    s.channel(2).Mode = 1;
}

void aDisabledPastThePeriod(TimingSettings &s)
{
    // This pulse would end at 2900 ns, past the 1 µs period, and its width exceeds the period too.
    // Being disabled must suppress both flags.
    pulse(s, 1, 900 * ns, 2 * us);
    s.channel(1).EnableState = 0;
}

void aAsWideAsThePeriod(TimingSettings &s)
{
    // Each pulse ends at the moment the next begins, at 1100 ns, 2100 ns and so on, so the
    // expected trace has one rising edge and no falling one.
    pulse(s, 1, 100 * ns, 1 * us);
}

void aPastThePeriod(TimingSettings &s)
{
    // The pulse ends at 1100 ns, after the next T0 firing, yet it is narrower than the period, so
    // pulses stay apart and only BeyondPeriod is due. The second one is cut off by the window's
    // end at 2 µs.
    pulse(s, 1, 900 * ns, 200 * ns);
}

void aPastThePeriodOnce(TimingSettings &s)
{
    // With a single T0 firing there is no next period to run into, so a pulse from 900 to 2900 ns
    // must raise no flag.
    s.systemMode = 1;
    pulse(s, 1, 900 * ns, 2 * us);
}

void aWaitsPastTheOnlyShot(TimingSettings &s)
{
    s.systemMode = 1;
    aOnT0(s);
    // T0 fires once and the wait uses that firing up, so the channel can never start. This is a
    // different flag from a pulse that merely comes too late for the window.
    s.channel(1).WaitCount = 1;
}

void aWaits100(TimingSettings &s)
{
    aOnT0(s);
    // The first pulse would come at 100.1 µs, far outside the 3 µs window, which calls for
    // FiresAfterSpan and not NeverFires.
    s.channel(1).WaitCount = 100;
}

void aBeforeT0(TimingSettings &s)
{
    // The firing at 0 gives a pulse at -300 ns and the one at 1 µs gives a pulse at 700 ns. The
    // window has to open before 0 to show the first.
    pulse(s, 1, -300 * ns, 100 * ns);
}

void abLoop(TimingSettings &s)
{
    // A takes its start from B and B from A, so neither has a start time. The builder must still
    // return, with an empty trace and the flag.
    pulse(s, 1, 100 * ns, 50 * ns, 2);
    pulse(s, 2, 100 * ns, 50 * ns, 1);
}

void aOnG(TimingSettings &s)
{
    // Source 7 is one past F, the last channel with a row.
    pulse(s, 1, 100 * ns, 50 * ns, 7);
}

void triggered(TimingSettings &s)
{
    s.extTriggerMode = 1;
}

void gated(TimingSettings &s)
{
    // Mode 2 is the gate and mode 1 the trigger; each has its own flag on T0.
    s.extTriggerMode = 2;
}

void noPeriod(TimingSettings &s)
{
    // A period of 0 means that none is known. Repeating at that interval would never move on in
    // time, so T0 is expected to fire just once.
    s.period = 0;
}

// Wider than the period: the burst's three pulses merge into one level.
void aWideBurst3(TimingSettings &s)
{
    // The pulses run from 100 to 1600, 1100 to 2600 and 2100 to 3600 ns. A window that opens at 3
    // µs therefore starts high and holds just the fall at 3600 ns.
    pulse(s, 1, 100 * ns, 1500 * ns);
    s.channel(1).Mode = 2;
    s.channel(1).BurstCount = 3;
}

// Expected times follow from the 1 µs period. In the window from 1000 to 1002 µs, for instance,
// A's pulses belong to firings 1000 and 1001 and start at 1000.1 and 1001.1 µs.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiagramTable,
    ::testing::Values(
        DiagramCase{"A on T0: one pulse per period", aOnT0, 0, 2 * us, 1, false,
                    pulses({100 * ns, 1100 * ns}, 50 * ns), kNoFirings, 0},
        DiagramCase{"chain A -> B -> C: B's delay counts from A's start", chainABC, 0, 2 * us, 2,
                    false, pulses({350 * ns, 1350 * ns}, 40 * ns), kNoFirings, 0},
        DiagramCase{"chain A -> B -> C: C's delay counts from B's start", chainABC, 0, 2 * us, 3,
                    false, pulses({380 * ns, 1380 * ns}, 20 * ns), kNoFirings, 0},
        DiagramCase{"mux A|B on C: overlapping timers merged, C's own not drawn", muxAOrBOnC, 0,
                    1 * us, 3, false, pulses({100 * ns}, 130 * ns), kNoFirings, 0},
        DiagramCase{"inverted polarity: high at rest, low during the pulse", aInverted, 0, 1 * us,
                    1, true, levels({{100 * ns, false}, {150 * ns, true}}), kNoFirings, 0},
        DiagramCase{"wait count 2: the first two T0 firings are skipped", aWaits2, 0, 4 * us, 1,
                    false, pulses({2100 * ns, 3100 * ns}, 50 * ns), kNoFirings, 0},
        DiagramCase{"T0 burst of 2: two firings, then none", t0Burst2, 0, 4 * us, 0, false,
                    kNoEdges, firings({0, 1 * us}), 0},
        DiagramCase{"T0 burst of 2: a channel on T0 follows it", t0Burst2WithA, 0, 4 * us, 1, false,
                    pulses({100 * ns, 1100 * ns}, 50 * ns), kNoFirings, 0},
        DiagramCase{"T0 duty 2 on 1 off, repeating", t0Duty2On1Off, 0, 5 * us, 0, false, kNoEdges,
                    firings({0, 1 * us, 3 * us, 4 * us}), 0},
        DiagramCase{"channel burst of 3 after waiting 1", aBurst3AfterWait1, 0, 6 * us, 1, false,
                    pulses({1100 * ns, 2100 * ns, 3100 * ns}, 50 * ns), kNoFirings, 0},
        DiagramCase{"channel duty 1 on 2 off", aDuty1On2Off, 0, 7 * us, 1, false,
                    pulses({100 * ns, 3100 * ns, 6100 * ns}, 50 * ns), kNoFirings, 0},
        DiagramCase{"single shot on a channel in burst: only the burst's first",
                    bSingleShotOfABurst, 0, 5 * us, 2, false, pulses({110 * ns}, 20 * ns),
                    kNoFirings, 0},
        DiagramCase{"disabled channel: flat, no flags", aDisabledPastThePeriod, 0, 3 * us, 1, false,
                    kNoEdges, kNoFirings, 0},
        DiagramCase{"width equal to the period: pulses merge into one level", aAsWideAsThePeriod, 0,
                    3 * us, 1, false, levels({{100 * ns, true}}), kNoFirings, WidthNotBelowPeriod},
        DiagramCase{"delay + width past the period", aPastThePeriod, 0, 2 * us, 1, false,
                    levels({{900 * ns, true}, {1100 * ns, false}, {1900 * ns, true}}), kNoFirings,
                    BeyondPeriod},
        DiagramCase{"one shot only: reaching past the period is no fault", aPastThePeriodOnce, 0,
                    4 * us, 1, false, pulses({900 * ns}, 2 * us), kNoFirings, 0},
        DiagramCase{"waiting past the only T0 firing: never fires", aWaitsPastTheOnlyShot, 0,
                    3 * us, 1, false, kNoEdges, kNoFirings, NeverFires},
        DiagramCase{"waiting beyond the shown span", aWaits100, 0, 3 * us, 1, false, kNoEdges,
                    kNoFirings, FiresAfterSpan},
        DiagramCase{"negative delay on T0 starts before T0", aBeforeT0, -1 * us, 1 * us, 1, false,
                    pulses({-300 * ns, 700 * ns}, 100 * ns), kNoFirings, StartsBeforeT0},
        DiagramCase{"a loop in the read-back's sync sources draws nothing", abLoop, 0, 2 * us, 1,
                    false, kNoEdges, kNoFirings, CircularSync},
        DiagramCase{"synced to channel G, which the panel has not", aOnG, 0, 2 * us, 1, false,
                    kNoEdges, kNoFirings, SourceNotShown},
        DiagramCase{"external trigger: T0 marked, firings counted from the trigger", triggered, 0,
                    1.5 * us, 0, false, kNoEdges, firings({0, 1 * us}), WaitsForTrigger},
        DiagramCase{"external gate", gated, 0, 0.5 * us, 0, false, kNoEdges, firings({0}),
                    WaitsForGate},
        DiagramCase{"no period yet: T0 fires once", noPeriod, 0, 5 * us, 0, false, kNoEdges,
                    firings({0}), PeriodUnknown},
        DiagramCase{"a window a millisecond on: counted, not walked", aOnT0, 1000 * us, 1002 * us,
                    1, false, pulses({1000.1 * us, 1001.1 * us}, 50 * ns), kNoFirings, 0},
        DiagramCase{"a burst of pulses wider than the period ends inside a later window",
                    aWideBurst3, 3 * us, 5 * us, 1, true, levels({{3600 * ns, false}}), kNoFirings,
                    WidthNotBelowPeriod}));

TEST(TimingDiagramLabels, NameSourceDelayWidthThenDetails)
{
    TimingSettings s = quietSettings();
    pulse(s, 1, 100 * ns, 50 * ns);
    pulse(s, 2, 250 * ns, 40 * ns, 1);
    TChannelState &b = s.channel(2);
    b.Mode = 2;
    b.BurstCount = 3;
    b.WaitCount = 2;
    b.Polarity = 0;
    // Bits 0 and 2 are set, which the detail text must name as A|C.
    b.MuxMask = 0b101;
    b.Amplitude = 3.3;
    s.systemMode = 3;
    s.systemDutyOnCount = 5;
    s.systemDutyOffCount = 2;
    const TimingDiagram d = buildTimingDiagram(s, 0, 1 * us);
    // The label carries source, signed delay and width; mode, wait, polarity and mux belong to the
    // detail, and the amplitude to the level with two decimals.
    EXPECT_EQ(d.traces[2].label, QStringLiteral("B ← A  +250 ns  40 ns"));
    EXPECT_EQ(d.traces[2].detail, QStringLiteral("burst 3  ·  wait 2  ·  inverted  ·  mux A|C"));
    EXPECT_EQ(d.traces[2].level, QStringLiteral("3.30 V"));
    EXPECT_EQ(d.traces[0].label, QStringLiteral("T0  period 1 µs"));
    EXPECT_EQ(d.traces[0].detail, QStringLiteral("duty 5 on / 2 off"));
    // C was not given a pulse, and a disabled channel says so in its detail.
    EXPECT_EQ(d.traces[3].detail, QStringLiteral("disabled"));
}

TEST(TimingDiagramLabels, AChannelNotReadIsUnknownAndSoIsWhatDependsOnIt)
{
    TimingSettings s = quietSettings();
    pulse(s, 1, 100 * ns, 50 * ns);
    pulse(s, 2, 250 * ns, 40 * ns, 1); // B follows A
    pulse(s, 3, 0, 40 * ns);
    s.channel(4).MuxMask = 0b1000 | 0b100 | 0b1; // D outputs A|C|D
    s.channel(4).EnableState = 1;
    // This array starts at A with index 0, while traces and channel() count from 1: index 2 here
    // is row 3 there.
    s.unknown[2] = true; // C
    s.unknown[0] = true; // A
    const TimingDiagram d = buildTimingDiagram(s, 0, 1 * us);
    // A and C are unknown themselves, B because it is synced to A, and D because its output
    // includes both, although D was read.
    for (int n : {1, 2, 3, 4}) {
        const TimingTrace &t = d.traces[std::size_t(n)];
        EXPECT_FALSE(t.enabled) << n;
        EXPECT_TRUE(t.edges.empty()) << n;
        // The whole list is compared, so a channel that was not read must not raise further flags
        // worked out from its values.
        EXPECT_EQ(timingFlagTexts(t.flags), QStringList{"not read from the instrument"}) << n;
    }
    EXPECT_EQ(d.traces[3].label, QStringLiteral("C  unknown"));
    // E depends on neither A nor C, so the unknown state must not spread to it.
    EXPECT_FALSE(d.traces[5].flags & NotRead);
}

struct SpanCase {
    const char *what;
    std::function<void(TimingSettings &)> setup;
    double from;
    double to;
};

void PrintTo(const SpanCase &c, std::ostream *os)
{
    *os << c.what;
}

class DefaultSpan : public ::testing::TestWithParam<SpanCase>
{
};

TEST_P(DefaultSpan, WholePeriodsShowFirstPulsesAndPatterns)
{
    const SpanCase &c = GetParam();
    TimingSettings s = quietSettings();
    c.setup(s);
    // Only the settings go in; the span has to come from the pulses and patterns found in them.
    const TimeSpan span = defaultTimingSpan(s);
    EXPECT_NEAR(span.from, c.from, 1e-15);
    EXPECT_NEAR(span.to, c.to, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultSpan,
    ::testing::Values(SpanCase{"nothing enabled: three periods", [](auto &) {}, 0, 3 * us},
                      SpanCase{"T0 burst of 10: the burst and two periods of silence",
                               [](auto &s) {
                                   s.systemMode = 2;
                                   // Ten periods of burst and two of silence make 12 µs.
                                   s.systemBurstCount = 10;
                               },
                               0, 12 * us},
                      SpanCase{"T0 duty 2 on 3 off: a cycle and the next on",
                               [](auto &s) {
                                   s.systemMode = 3;
                                   // One cycle takes 2 + 3 = 5 periods, and the next on phase adds
                                   // 2, which gives 7 µs.
                                   s.systemDutyOnCount = 2;
                                   s.systemDutyOffCount = 3;
                               },
                               0, 7 * us},
                      SpanCase{"wait 5: the first and the second pulse",
                               [](auto &s) {
                                   pulse(s, 1, 100 * ns, 50 * ns);
                                   // The first pulse falls in the period that starts at 5 µs and
                                   // the second in the one at 6 µs, so the span closes at 7 µs.
                                   s.channel(1).WaitCount = 5;
                               },
                               0, 7 * us},
                      SpanCase{"channel burst of 4: the burst and a period after it",
                               [](auto &s) {
                                   pulse(s, 1, 100 * ns, 50 * ns);
                                   s.channel(1).Mode = 2;
                                   s.channel(1).BurstCount = 4;
                               },
                               0, 5 * us},
                      SpanCase{"delay of 2.5 periods: whole periods past its second pulse",
                               [](auto &s) { pulse(s, 1, 2500 * ns, 100 * ns); }, 0, 4 * us},
                      SpanCase{"waiting 1000 periods: capped, the trace says so",
                               [](auto &s) {
                                   pulse(s, 1, 100 * ns, 50 * ns);
                                   // Showing the first pulse would take a span of over 1000
                                   // periods, in which single pulses could not be made out; the
                                   // plain three periods are expected instead.
                                   s.channel(1).WaitCount = 1000;
                               },
                               0, 3 * us},
                      SpanCase{"negative delay: whole periods before T0",
                               [](auto &s) { pulse(s, 1, -300 * ns, 100 * ns); }, -1 * us, 3 * us},
                      SpanCase{"no period: the first pulses and a margin",
                               [](auto &s) {
                                   s.period = 0;
                                   // Without a period there is nothing to round to. The pulse ends
                                   // at 200 ns, and the span from 0 to there gets 20 ns added on
                                   // either side.
                                   pulse(s, 1, 100 * ns, 100 * ns);
                               },
                               -20 * ns, 220 * ns}));

TEST(TimingDiagramUnits, EngineeringUnitsToTheNanosecond)
{
    // Rounding to the nanosecond comes before the choice of unit: 999.9996 ns becomes 1000 ns and
    // must read 1 µs. Longer times keep their nanoseconds, as in 1.000004 ms.
    const std::pair<double, const char *> cases[] = {
        {0, "0 ns"},           {250e-9, "250 ns"},
        {1.25e-6, "1.25 µs"},  {-3e-3, "-3 ms"},
        {1000, "1000 s"},      {1.000004e-3, "1.000004 ms"},
        {999.9996e-9, "1 µs"}, {12.000000004, "12.000000004 s"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(formatTime(seconds), QString::fromUtf8(text)) << seconds;
    // Zero takes a plus sign in the signed form.
    EXPECT_EQ(formatSignedTime(0), QStringLiteral("+0 ns"));
    EXPECT_EQ(formatSignedTime(-40e-9), QStringLiteral("-40 ns"));
}

TEST(TimingDiagramUnits, TicksAreOneTwoFiveSteps)
{
    const TimeTicks a = timeTicks(0, 1 * us, 10);
    EXPECT_NEAR(a.step, 100 * ns, 1e-18);
    // Both ends of the window count: 0, 100 and so on up to 1000 ns are 11 ticks.
    EXPECT_EQ(a.at.size(), 11u);
    const TimeTicks b = timeTicks(-0.3 * us, 3 * us, 8);
    // 3.3 µs over 8 is 412.5 ns, and the next 1-2-5 step above that is 500 ns.
    EXPECT_NEAR(b.step, 500 * ns, 1e-18);
    ASSERT_EQ(b.at.size(), 7u);
    // Ticks are multiples of the step, not offsets from the window's start: -500 ns lies outside,
    // so the first is 0 and the seventh 3 µs.
    EXPECT_NEAR(b.at.front(), 0, 1e-18);
    EXPECT_NEAR(b.at.back(), 3 * us, 1e-18);
    // An empty window gives no ticks at all.
    EXPECT_TRUE(timeTicks(1, 1, 10).at.empty());
}

} // namespace

// Columns counted in closed form against the same columns read from every
// listed edge, on windows of many periods per column and of a few.
struct ColumnCase {
    std::string name;
    std::function<void(TimingSettings &)> setup;
    double from;
    // Width of one column in seconds; with the number of columns it fixes where the window ends.
    double step;
};

std::ostream &operator<<(std::ostream &os, const ColumnCase &c)
{
    return os << c.name;
}

class ColumnTable : public ::testing::TestWithParam<ColumnCase>
{
};

TEST_P(ColumnTable, ColumnsMatchTheListedEdges)
{
    const ColumnCase &c = GetParam();
    TimingSettings s = quietSettings();
    c.setup(s);
    constexpr int kCount = 400;
    // The two results must cover the same window, so the listed diagram ends at exactly 400 column
    // widths from the start.
    const TimingColumns counted = buildTimingColumns(s, c.from, c.step, kCount);
    const TimingDiagram listed = buildTimingDiagram(s, c.from, c.from + kCount * c.step);
    // A list cut short would make the expected columns wrong, and the comparison would then say
    // nothing about the counted ones.
    ASSERT_FALSE(listed.truncated);
    for (int row = 0; row < kTimingTraces; ++row) {
        const auto &trace = listed.traces[std::size_t(row)];
        const std::vector<ColumnLevel> expected = columnsOfTrace(trace, c.from, c.step, kCount);
        ASSERT_EQ(counted[std::size_t(row)].size(), expected.size()) << trace.name.toStdString();
        // The first differing column ends the test, which avoids up to 400 messages for one cause.
        // The casts to int let the levels print as numbers.
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(int(counted[std::size_t(row)][i]), int(expected[i]))
                << trace.name.toStdString() << " column " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnTable,
    ::testing::Values(ColumnCase{"plain and inverted pulses, 3.3 periods a column",
                                 [](TimingSettings &s) {
                                     pulse(s, 1, 100 * ns, 200 * ns);
                                     pulse(s, 2, 250 * ns, 40 * ns, 1);
                                     // B is inverted and follows A, so the rest level and the
                                     // chain are both tested. The window opens 5 µs before T0,
                                     // where B must already read high.
                                     s.channel(2).Polarity = 0;
                                 },
                                 -5 * us, 3.3 * us},
                      ColumnCase{"columns finer than the period",
                                 [](TimingSettings &s) { pulse(s, 1, 100 * ns, 200 * ns); },
                                 -0.2 * us, 70 * ns},
                      ColumnCase{"a burst of merging pulses ends inside a column",
                                 [](TimingSettings &s) {
                                     pulse(s, 1, 100 * ns, 2.5 * us);
                                     s.channel(1).Mode = 2;
                                     // The last of the 40 pulses starts at 39.1 µs and ends at
                                     // 41.6 µs, inside column 59, which spans 41.3 to 42 µs. Later
                                     // columns must be low.
                                     s.channel(1).BurstCount = 40;
                                 },
                                 0, 0.7 * us},
                      ColumnCase{"two overlapping halves ORed cover every period",
                                 [](TimingSettings &s) {
                                     pulse(s, 1, 0, 500 * ns);
                                     // B runs from 450 to 1050 ns and so reaches 50 ns into the
                                     // next period, where A is already high: from 0 on the OR of
                                     // the two has no gap.
                                     pulse(s, 2, 450 * ns, 600 * ns);
                                     pulse(s, 3, 0, 100 * ns);
                                     s.channel(3).MuxMask = 0b11;
                                     s.channel(4).EnableState = 1; // on T0 with no width of its own
                                     s.channel(4).Width = 0;
                                     s.channel(4).MuxMask = 0b11;
                                     // D shows the same OR inverted, so it rests high before 0 and
                                     // stays low afterwards.
                                     s.channel(4).Polarity = 0;
                                 },
                                 -1 * us, 7.3 * us},
                      ColumnCase{"duty cycle T0, wait and single shot on a chain",
                                 [](TimingSettings &s) {
                                     s.systemMode = 3;
                                     s.systemDutyOnCount = 3;
                                     // T0 fires in three periods and pauses for five, so with
                                     // columns of 1.7 µs the pattern of eight periods does not
                                     // line up with the column edges.
                                     s.systemDutyOffCount = 5;
                                     pulse(s, 1, 50 * ns, 300 * ns);
                                     pulse(s, 2, 20 * ns, 1.5 * us, 1);
                                     s.channel(2).WaitCount = 4;
                                     s.channel(2).Mode = 3;
                                     s.channel(2).DutyOnCount = 2;
                                     s.channel(2).DutyOffCount = 1;
                                     // C branches off A beside B, and its single shot must leave
                                     // the rest of the 680 µs window flat.
                                     pulse(s, 3, 0, 300 * ns, 1);
                                     s.channel(3).WaitCount = 10;
                                     s.channel(3).Mode = 1;
                                 },
                                 0, 1.7 * us},
                      ColumnCase{"many periods a column, disabled output flat",
                                 [](TimingSettings &s) {
                                     pulse(s, 1, 100 * ns, 200 * ns);
                                     pulse(s, 5, 0, 100 * ns);
                                     // A column here holds 120 periods and the window 48,000. E
                                     // has a pulse set up, but its disabled output must show none
                                     // of it.
                                     s.channel(5).EnableState = 0;
                                 },
                                 0, 120 * us},
                      ColumnCase{"no period known: one pulse",
                                 [](TimingSettings &s) {
                                     s.period = 0;
                                     // The window runs from -50 to 1150 ns in 3 ns columns, so
                                     // both edges, at 100 and 300 ns, fall inside it, with nothing
                                     // repeated after them.
                                     pulse(s, 1, 100 * ns, 200 * ns);
                                 },
                                 -50 * ns, 3 * ns}));
