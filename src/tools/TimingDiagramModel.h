#pragma once

// The programmed timing as a logic analyser would show it: T0 and the six
// outputs A..F as levels over time, computed from the panel's cached settings
// alone (no instrument is asked).
//
// How the instrument is taken to behave:
//   - T0 fires at 0, P, 2P, ... while running; the system mode filters the
//     firings: Continuous all, Single Shot the first, Burst the first N,
//     Duty Cycle on-count firings then off-count without, repeating.
//   - Timer n starts at its sync source's start (T0 or another timer) plus
//     its delay and lasts its width. Of its source's starts it skips the
//     first WaitCount, then filters the rest by its channel mode as the
//     system mode filters T0 (Normal passes all).
//   - Output n is the OR of the timers its multiplexer selects (bit 0 = A ..
//     bit 5 = F), inverted when its polarity is Inverted; a disabled output
//     is flat.
// Every timer start therefore belongs to one T0 firing k and lies at
// k * P + offset, the offset being the delays summed along the sync chain;
// whether it fires at k follows from counting, in closed form, so a window
// far from the start costs no more than one near it.

#include "protocol/Channels.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

/// What the diagram is drawn from: a copy of the panel's cached state.
struct TimingSettings {
    double period = 0.0;     ///< SystemPeriod, seconds; 0 while not known
    double resolution = 0.0; ///< ResolutionStep, seconds; 0 while not known
    int systemMode = 0;      ///< 0 Continuous, 1 Single Shot, 2 Burst, 3 Duty Cycle
    std::uint32_t systemBurstCount = 0;
    std::uint32_t systemDutyOnCount = 0;
    std::uint32_t systemDutyOffCount = 0;
    int extTriggerMode = 0; ///< 0 Disabled, 1 Triggered, 2 Gated, 3 ReArm
    std::array<TChannelState, kPanelChannels> channels{}; ///< A..F
    /// Channels whose settings were not (all) read from the instrument: drawn
    /// as unknown, never from the values the panel happens to hold.
    std::array<bool, kPanelChannels> unknown{};

    TChannelState &channel(int n) { return channels.at(std::size_t(n - 1)); }
    const TChannelState &channel(int n) const { return channels.at(std::size_t(n - 1)); }
    bool operator==(const TimingSettings &) const = default;
};

/// What a person should notice on a trace (bits of TimingTrace::flags).
enum TimingFlag : unsigned {
    WidthNotBelowPeriod = 1u << 0, ///< width >= period: the pulses merge
    BeyondPeriod = 1u << 1,        ///< delay + width reach past the period
    NeverFires = 1u << 2,          ///< the timer has no start at all
    FiresAfterSpan = 1u << 3,      ///< its first start lies after the window
    CircularSync = 1u << 4,        ///< the sync chain comes back to itself
    SourceNotShown = 1u << 5,      ///< synced to a channel the panel has not (G, H)
    StartsBeforeT0 = 1u << 6,      ///< the summed delay is negative
    WaitsForTrigger = 1u << 7,     ///< T0: the external input triggers it
    WaitsForGate = 1u << 8,        ///< T0: the external input gates it
    PeriodUnknown = 1u << 9,       ///< T0: no period known yet
    NotRead = 1u << 10,            ///< the channel's settings were not read
};

/// The texts of the flags set in flags, in bit order.
QStringList timingFlagTexts(unsigned flags);

/// A change of an output's level.
struct TimingEdge {
    double time; ///< seconds after the first T0
    bool rising; ///< the output goes high
};

/// One row of the diagram.
struct TimingTrace {
    QString name;   ///< "T0", "A" .. "F"
    QString label;  ///< "B ← A  +250 ns  40 ns", "T0  period 1 µs"
    QString detail; ///< mode, counts, polarity, multiplexer: "burst 3 · wait 2 · inverted"
    QString level;  ///< the high level, "5.00 V"; empty for T0
    bool enabled = true;
    bool startsHigh = false;       ///< level at the window's start
    std::vector<TimingEdge> edges; ///< inside the window, in time order
    std::vector<double> fires;     ///< T0 only: its firings inside the window
    unsigned flags = 0;            ///< TimingFlag bits
};

/// Rows: T0, then A..F.
inline constexpr int kTimingTraces = 1 + kPanelChannels;

struct TimingDiagram {
    double from = 0.0;
    double to = 0.0;
    std::array<TimingTrace, kTimingTraces> traces;
    /// The window held more T0 periods than are drawn; it ends early.
    bool truncated = false;
};

/// T0 periods a window may hold; a wider one is cut at its end.
inline constexpr std::int64_t kMaxWindowPeriods = 100000;

/// The diagram between from and to (seconds after the first T0).
TimingDiagram buildTimingDiagram(const TimingSettings &settings, double from, double to);

/// The rows of buildTimingDiagram (names, labels, details, flags) without
/// their edges or firings: for a window too wide to list them, drawn from
/// buildTimingColumns instead.
TimingDiagram buildTimingLabels(const TimingSettings &settings, double from, double to);

/// What a trace shows over one pixel column's stretch of time: one level
/// throughout, or both (an edge or many pulses fall into the column). For T0
/// High means it fires in the column.
enum class ColumnLevel : std::uint8_t { Low, High, Both };

/// Per row (T0, A..F), what each of count columns shows, column i holding
/// [from + i * step, from + (i + 1) * step). Periodic timings are counted in
/// closed form, so the cost follows the columns, not the pulses they hold.
using TimingColumns = std::array<std::vector<ColumnLevel>, kTimingTraces>;
TimingColumns buildTimingColumns(const TimingSettings &settings, double from, double step,
                                 int count);

/// The same columns read from a trace's listed edges (or T0's firings), the
/// trace built for [from, from + count * step].
std::vector<ColumnLevel> columnsOfTrace(const TimingTrace &trace, double from, double step,
                                        int count);

struct TimeSpan {
    double from = 0.0;
    double to = 0.0;
};

/// Whole periods enough to show every enabled channel's first pulses and the
/// burst or duty pattern of T0 and the channels, at most kMaxDefaultPeriods;
/// without a period, the first pulses with a margin.
TimeSpan defaultTimingSpan(const TimingSettings &settings);
inline constexpr std::int64_t kMaxDefaultPeriods = 64;

/// The first pulse of every enabled channel, and T0's first firing, with a margin.
TimeSpan firstPulsesSpan(const TimingSettings &settings);

/// Seconds in engineering units, to the whole nanosecond: "0 ns", "250 ns",
/// "1.25 µs", "-3 ms", "1000 s".
QString formatTime(double seconds);
/// formatTime with a sign always: "+250 ns", "-40 ns", "+0 ns".
QString formatSignedTime(double seconds);

struct TimeTicks {
    double step = 0.0;
    std::vector<double> at; ///< whole multiples of step inside [from, to]
};

/// Axis ticks: the smallest step of 1, 2 or 5 times a power of ten that puts
/// at most maxTicks ticks into [from, to].
TimeTicks timeTicks(double from, double to, int maxTicks);
