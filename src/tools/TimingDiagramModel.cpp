#include "tools/TimingDiagramModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{

using Index = std::int64_t;

// Channel and system modes share their positions: 0 passes every pulse
// (Normal, Continuous), 1 the first, 2 a burst, 3 on/off cycles.
enum Mode { PassAll = 0, SingleShot = 1, Burst = 2, DutyCycle = 3 };

// One filter of a pulse train: skip `wait`, then pass by mode.
struct PulseFilter {
    int mode = PassAll;
    Index burst = 0;
    Index on = 0;
    Index off = 0;
    Index wait = 0;
};

// How many of the first j pulses of its source the filter passes.
Index passed(const PulseFilter &f, Index j)
{
    const Index i = std::max<Index>(0, j - f.wait);
    switch (f.mode) {
    case SingleShot:
        return std::min<Index>(i, 1);
    case Burst:
        return std::min(i, std::max<Index>(0, f.burst));
    case DutyCycle: {
        if (f.on <= 0)
            return 0;
        if (f.off <= 0)
            return i;
        const Index cycle = f.on + f.off;
        return i / cycle * f.on + std::min(i % cycle, f.on);
    }
    default:
        return i;
    }
}

// A timer as a chain of filters from T0 outwards, its start at k * P + offset
// for each T0 firing k the whole chain passes.
struct TimerPlan {
    bool valid = false;
    unsigned flags = 0; // CircularSync, SourceNotShown
    double offset = 0.0;
    double width = 0.0;
    std::vector<PulseFilter> filters;
};

// Searching for the m-th start looks no further than this many T0 firings
// (over a year of the shortest period): beyond it a timer counts as never firing.
constexpr Index kSearchLimit = Index(1) << 50;

// Starts of the timer among the first k T0 slots.
Index startsBefore(const TimerPlan &plan, Index k)
{
    Index count = k;
    for (const PulseFilter &f : plan.filters)
        count = passed(f, count);
    return count;
}

bool startsAt(const TimerPlan &plan, Index k)
{
    return startsBefore(plan, k + 1) > startsBefore(plan, k);
}

// The T0 firing k (at most limit) of the timer's m-th start (m from 1).
std::optional<Index> firingOfStartUpTo(const TimerPlan &plan, Index m, Index limit)
{
    if (m < 1 || limit < 0 || startsBefore(plan, limit + 1) < m)
        return std::nullopt;
    Index lo = 0;
    Index hi = limit;
    while (lo < hi) {
        const Index mid = lo + (hi - lo) / 2;
        if (startsBefore(plan, mid + 1) >= m)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The T0 firing k of the timer's m-th start (m from 1); with no period only
// the first T0 firing exists.
std::optional<Index> firingOfStart(const TimerPlan &plan, Index m, bool periodic)
{
    return firingOfStartUpTo(plan, m, periodic ? kSearchLimit : 0);
}

PulseFilter systemFilter(const TimingSettings &s)
{
    return {s.systemMode, Index(s.systemBurstCount), Index(s.systemDutyOnCount),
            Index(s.systemDutyOffCount), 0};
}

PulseFilter channelFilter(const TChannelState &c)
{
    return {c.Mode, c.BurstCount, c.DutyOnCount, c.DutyOffCount, c.WaitCount};
}

TimerPlan planTimer(const TimingSettings &s, int n)
{
    TimerPlan plan;
    plan.width = s.channel(n).Width;
    // The panel refuses loops, but an instrument's read-back may still hold one.
    std::vector<int> chain;
    for (int c = n; c != 0; c = s.channel(c).SyncSource) {
        if (c < 1 || c > kPanelChannels) {
            plan.flags |= SourceNotShown;
            return plan;
        }
        if (std::find(chain.begin(), chain.end(), c) != chain.end()) {
            plan.flags |= CircularSync;
            return plan;
        }
        chain.push_back(c);
    }
    plan.filters.push_back(systemFilter(s));
    for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
        plan.filters.push_back(channelFilter(s.channel(*c)));
        plan.offset += s.channel(*c).Delay;
    }
    plan.valid = true;
    return plan;
}

std::array<TimerPlan, kPanelChannels + 1> planTimers(const TimingSettings &s)
{
    std::array<TimerPlan, kPanelChannels + 1> plans;
    for (int n = 1; n <= kPanelChannels; ++n)
        plans[std::size_t(n)] = planTimer(s, n);
    return plans;
}

bool hasPeriod(const TimingSettings &s)
{
    return s.period > 0.0 && std::isfinite(s.period);
}

// Index of the last T0 slot at or before t (P > 0), kept inside what the
// counting can take.
Index slotAtOrBefore(double t, double period)
{
    const double k = std::floor(t / period);
    return Index(std::clamp(k, -1.0, double(kSearchLimit)));
}

struct Interval {
    double start;
    double end;
};

// The timer's pulses that reach into [from, to]. Equal widths make the latest
// pulse started by `from` the one reaching furthest past it, so one search
// replaces walking every earlier period of a pulse wider than many periods.
std::vector<Interval> timerPulses(const TimerPlan &plan, double period, double from, double to)
{
    std::vector<Interval> pulses;
    if (!plan.valid || !(plan.width > 0.0))
        return pulses;
    const auto add = [&](Index k) {
        const double start = double(k) * period + plan.offset;
        if (start < to && start + plan.width > from)
            pulses.push_back({start, start + plan.width});
    };
    if (!(period > 0.0)) {
        if (startsBefore(plan, 1) > 0)
            add(0);
        return pulses;
    }
    const Index before = slotAtOrBefore(from - plan.offset, period);
    if (before >= 0) {
        const Index m = startsBefore(plan, before + 1);
        if (m > 0)
            if (const auto k = firingOfStart(plan, m, true))
                add(*k);
    }
    const Index last = std::min(slotAtOrBefore(to - plan.offset, period),
                                std::max<Index>(before, -1) + 1 + kMaxWindowPeriods);
    for (Index k = std::max<Index>(0, before + 1); k <= last; ++k)
        if (startsAt(plan, k))
            add(k);
    return pulses;
}

// Joins overlapping and touching pulses: what an OR of them shows.
std::vector<Interval> mergePulses(std::vector<Interval> pulses)
{
    std::sort(pulses.begin(), pulses.end(),
              [](const Interval &a, const Interval &b) { return a.start < b.start; });
    std::vector<Interval> merged;
    for (const Interval &p : pulses) {
        if (!merged.empty() && p.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, p.end);
        else
            merged.push_back(p);
    }
    return merged;
}

void setLevels(TimingTrace &trace, const std::vector<Interval> &high, bool inverted, double from,
               double to)
{
    trace.startsHigh = inverted;
    for (const Interval &p : high) {
        if (p.start <= from && p.end > from)
            trace.startsHigh = !inverted;
        if (p.start > from && p.start < to)
            trace.edges.push_back({p.start, !inverted});
        if (p.end > from && p.end < to)
            trace.edges.push_back({p.end, inverted});
    }
}

QString channelLetter(int n)
{
    return n >= 1 && n <= kMaxChannelNumber ? QString(QChar(u'A' + (n - 1))) : QStringLiteral("?");
}

QString modeText(int mode, Index burst, Index on, Index off, bool system)
{
    switch (mode) {
    case PassAll:
        return system ? QStringLiteral("continuous") : QString();
    case SingleShot:
        return QStringLiteral("single shot");
    case Burst:
        return QStringLiteral("burst %1").arg(burst);
    case DutyCycle:
        return QStringLiteral("duty %1 on / %2 off").arg(on).arg(off);
    default:
        return QStringLiteral("mode %1").arg(mode);
    }
}

QString joinDetails(const QStringList &parts)
{
    QStringList shown;
    for (const QString &p : parts)
        if (!p.isEmpty())
            shown << p;
    return shown.join(QStringLiteral("  ·  "));
}

QString muxText(int n, int mask)
{
    if (mask == 1 << (n - 1))
        return {};
    QStringList letters;
    for (int i = 0; i < kPanelChannels; ++i)
        if (mask & (1 << i))
            letters << channelLetter(i + 1);
    return QStringLiteral("mux ") +
           (letters.isEmpty() ? QStringLiteral("none") : letters.join(u'|'));
}

TimingTrace t0Trace(const TimingSettings &s, double from, double to, bool listFires)
{
    TimingTrace t;
    t.name = QStringLiteral("T0");
    const bool periodic = hasPeriod(s);
    t.label =
        QStringLiteral("T0  period ") + (periodic ? formatTime(s.period) : QStringLiteral("?"));
    t.detail =
        modeText(s.systemMode, s.systemBurstCount, s.systemDutyOnCount, s.systemDutyOffCount, true);
    if (!periodic)
        t.flags |= PeriodUnknown;
    if (s.extTriggerMode == 1)
        t.flags |= WaitsForTrigger;
    else if (s.extTriggerMode == 2)
        t.flags |= WaitsForGate;

    if (!listFires)
        return t;
    TimerPlan t0;
    t0.filters.push_back(systemFilter(s));
    if (!periodic) {
        if (from <= 0.0 && to >= 0.0 && startsAt(t0, 0))
            t.fires.push_back(0.0);
        return t;
    }
    const auto first = Index(std::clamp(std::ceil(from / s.period), 0.0, double(kSearchLimit)));
    const Index last = std::min(slotAtOrBefore(to, s.period), first + kMaxWindowPeriods);
    for (Index k = first; k <= last; ++k)
        if (startsAt(t0, k))
            t.fires.push_back(double(k) * s.period);
    return t;
}

// What a person should notice about timer n itself (flags shown on output n).
unsigned timerFlags(const TimerPlan &plan, double period, double to)
{
    if (!plan.valid)
        return plan.flags;
    unsigned flags = 0;
    const bool periodic = period > 0.0;
    const auto first = firingOfStart(plan, 1, periodic);
    if (!first)
        return NeverFires;
    const double firstStart = double(*first) * (periodic ? period : 0.0) + plan.offset;
    if (firstStart > to)
        flags |= FiresAfterSpan;
    if (firstStart < 0.0)
        flags |= StartsBeforeT0;
    // Merging and overrunning matter only to a timer that starts again.
    if (periodic && firingOfStart(plan, 2, true)) {
        if (plan.width >= period)
            flags |= WidthNotBelowPeriod;
        else if (plan.offset + plan.width > period)
            flags |= BeyondPeriod;
    }
    return flags;
}

TimingTrace outputTrace(const TimingSettings &s, int n,
                        const std::array<TimerPlan, kPanelChannels + 1> &plans,
                        const std::array<std::vector<Interval>, kPanelChannels + 1> *pulses,
                        double from, double to)
{
    const TChannelState &c = s.channel(n);
    TimingTrace t;
    t.name = channelLetter(n);
    if (s.unknown[std::size_t(n - 1)]) {
        // Flat and grey with the reason: no level is claimed for it.
        t.label = t.name + QStringLiteral("  unknown");
        t.enabled = false;
        t.flags = NotRead;
        return t;
    }
    const QString source = c.SyncSource == 0 ? QStringLiteral("T0") : channelLetter(c.SyncSource);
    t.label = QStringLiteral("%1 ← %2  %3  %4")
                  .arg(t.name, source, formatSignedTime(c.Delay), formatTime(c.Width));
    const bool inverted = c.Polarity == 0;
    t.detail =
        joinDetails({c.EnableState == 1 ? QString() : QStringLiteral("disabled"),
                     modeText(c.Mode, c.BurstCount, c.DutyOnCount, c.DutyOffCount, false),
                     c.WaitCount > 0 ? QStringLiteral("wait %1").arg(c.WaitCount) : QString(),
                     inverted ? QStringLiteral("inverted") : QString(), muxText(n, c.MuxMask)});
    t.level = QString::number(c.Amplitude, 'f', 2) + QStringLiteral(" V");
    t.enabled = c.EnableState == 1;
    if (!t.enabled)
        return t;
    t.flags = timerFlags(plans[std::size_t(n)], s.period, to);
    if (!pulses)
        return t;
    std::vector<Interval> selected;
    for (int m = 1; m <= kPanelChannels; ++m)
        if (c.MuxMask & (1 << (m - 1)))
            selected.insert(selected.end(), (*pulses)[std::size_t(m)].begin(),
                            (*pulses)[std::size_t(m)].end());
    setLevels(t, mergePulses(std::move(selected)), inverted, from, to);
    return t;
}

TimingDiagram buildDiagram(const TimingSettings &settings, double from, double to, bool listEdges)
{
    TimingDiagram d;
    if (!(to > from) || !std::isfinite(from) || !std::isfinite(to))
        to = from = std::isfinite(from) ? from : 0.0;
    if (hasPeriod(settings) && (to - from) / settings.period > double(kMaxWindowPeriods)) {
        to = from + double(kMaxWindowPeriods) * settings.period;
        d.truncated = true;
    }
    d.from = from;
    d.to = to;
    const double period = hasPeriod(settings) ? settings.period : 0.0;
    const auto plans = planTimers(settings);
    std::array<std::vector<Interval>, kPanelChannels + 1> pulses;
    if (listEdges)
        for (int n = 1; n <= kPanelChannels; ++n)
            pulses[std::size_t(n)] = timerPulses(plans[std::size_t(n)], period, from, to);
    d.traces[0] = t0Trace(settings, from, to, listEdges);
    for (int n = 1; n <= kPanelChannels; ++n)
        d.traces[std::size_t(n)] =
            outputTrace(settings, n, plans, listEdges ? &pulses : nullptr, from, to);
    return d;
}

// A timer's pulses in closed form, for columns that hold many of them: the
// k-th T0 slot's pulse covers [start(k), start(k) + width) when the timer
// starts there.
struct PulseTrain {
    const TimerPlan &plan;
    double period;

    double start(Index k) const { return double(k) * period + plan.offset; }
    double end(Index k) const { return start(k) + plan.width; }

    // The last slot whose pulse starts at or before t (-1: none).
    Index lastStartAtOrBefore(double t) const
    {
        Index k = slotAtOrBefore(t - plan.offset, period);
        while (k < kSearchLimit && start(k + 1) <= t)
            ++k;
        while (k >= 0 && start(k) > t)
            --k;
        return k;
    }
    // The last slot whose pulse starts before t (-1: none).
    Index lastStartBefore(double t) const
    {
        Index k = lastStartAtOrBefore(t);
        while (k >= 0 && start(k) >= t)
            --k;
        return k;
    }
    // Starts among slots [k0, k1].
    Index startsIn(Index k0, Index k1) const
    {
        k0 = std::max<Index>(k0, 0);
        return k1 < k0 ? 0 : startsBefore(plan, k1 + 1) - startsBefore(plan, k0);
    }
    // The last slot at or before k where the timer starts.
    std::optional<Index> lastFiredAtOrBefore(Index k) const
    {
        if (k < 0)
            return std::nullopt;
        const Index m = startsBefore(plan, k + 1);
        // Most trains start in every slot: the last one is the answer.
        if (m > 0 && startsBefore(plan, k) < m)
            return k;
        return firingOfStartUpTo(plan, m, k);
    }
    // The last slot of the unbroken run of starts from k (which starts), at most limit.
    Index runEnd(Index k, Index limit) const
    {
        const auto unbroken = [&](Index j) { return startsIn(k, j) == j - k + 1; };
        Index known = k;
        Index step = 1;
        while (known + step <= limit && unbroken(known + step)) {
            known += step;
            step *= 2;
        }
        Index beyond = std::min(known + step, limit + 1);
        while (beyond - known > 1) {
            const Index mid = known + (beyond - known) / 2;
            (unbroken(mid) ? known : beyond) = mid;
        }
        return known;
    }
    // Whether a pulse reaches into [a, b).
    bool highIn(double a, double b) const
    {
        const Index last = lastStartBefore(b);
        Index first = lastStartAtOrBefore(a - plan.width);
        while (first <= last && !(end(first) > a))
            ++first;
        return startsIn(first, last) > 0;
    }
};

// Whether some instant of [a, b) is covered by none of the trains: walks
// from a over the pulses covering it, a run of merged pulses in one step.
// Once the walk has covered a whole period with trains that keep starting in
// every slot up to b, the rest repeats it; a walk that is neither done nor
// periodic after kMaxSteps counts as having a gap.
bool lowIn(const std::vector<PulseTrain> &trains, double period, double a, double b)
{
    constexpr int kMaxSteps = 64;
    std::array<Index, kPanelChannels> firstUsed{};
    firstUsed.fill(-1);
    bool periodChecked = false;
    double x = a;
    for (int steps = 0; x < b; ++steps) {
        if (steps > kMaxSteps)
            return true;
        double reach = x;
        for (std::size_t i = 0; i < trains.size(); ++i) {
            const PulseTrain &train = trains[i];
            const auto k = train.lastFiredAtOrBefore(train.lastStartAtOrBefore(x));
            if (!k || !(train.end(*k) > x))
                continue;
            Index last = *k;
            if (train.start(*k + 1) <= train.end(*k))
                last = train.runEnd(*k, std::max(*k, train.lastStartBefore(b)));
            reach = std::max(reach, train.end(last));
            if (firstUsed[i] < 0)
                firstUsed[i] = *k;
        }
        if (!(reach > x))
            return true;
        x = reach;
        if (!periodChecked && x >= a + period && x < b) {
            periodChecked = true;
            bool repeats = true;
            for (std::size_t i = 0; i < trains.size() && repeats; ++i) {
                const Index last = trains[i].lastStartBefore(b);
                repeats = firstUsed[i] < 0 ||
                          trains[i].startsIn(firstUsed[i], last) == last - firstUsed[i] + 1;
            }
            if (repeats)
                return false;
        }
    }
    return false;
}

ColumnLevel columnLevel(bool high, bool low)
{
    return high && low ? ColumnLevel::Both : high ? ColumnLevel::High : ColumnLevel::Low;
}

} // namespace

QStringList timingFlagTexts(unsigned flags)
{
    static const char *const texts[] = {
        "width ≥ period: pulses merge",
        "delay + width beyond the period",
        "never fires",
        "first pulse after the shown span",
        "circular sync",
        "syncs to a channel not shown",
        "starts before T0",
        "waits for external trigger",
        "waits for external gate",
        "period not known",
        "not read from the instrument",
    };
    QStringList out;
    for (unsigned bit = 0; bit < std::size(texts); ++bit)
        if (flags & (1u << bit))
            out << QString::fromUtf8(texts[bit]);
    return out;
}

namespace
{
// A channel is unknown when it was not read, and so is one that starts from an
// unknown timer or outputs one: its level would be made up.
TimingSettings spreadUnknown(TimingSettings s)
{
    for (int pass = 0; pass < kPanelChannels; ++pass)
        for (int n = 1; n <= kPanelChannels; ++n) {
            const TChannelState &c = s.channel(n);
            bool unknown = s.unknown[std::size_t(n - 1)];
            if (c.SyncSource >= 1 && c.SyncSource <= kPanelChannels)
                unknown = unknown || s.unknown[std::size_t(c.SyncSource - 1)];
            for (int m = 1; m <= kPanelChannels; ++m)
                if (m != n && (c.MuxMask & (1 << (m - 1))))
                    unknown = unknown || s.unknown[std::size_t(m - 1)];
            s.unknown[std::size_t(n - 1)] = unknown;
        }
    return s;
}
} // namespace

TimingDiagram buildTimingDiagram(const TimingSettings &settings, double from, double to)
{
    return buildDiagram(spreadUnknown(settings), from, to, true);
}

TimingDiagram buildTimingLabels(const TimingSettings &settings, double from, double to)
{
    return buildDiagram(spreadUnknown(settings), from, to, false);
}

std::vector<ColumnLevel> columnsOfTrace(const TimingTrace &trace, double from, double step,
                                        int count)
{
    std::vector<ColumnLevel> columns(std::size_t(std::max(0, count)), ColumnLevel::Low);
    const bool firings = trace.name == QStringLiteral("T0");
    bool level = trace.startsHigh;
    std::size_t e = 0;
    std::size_t f = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const double a = from + double(i) * step;
        const double b = from + double(i + 1) * step;
        if (firings) {
            while (f < trace.fires.size() && trace.fires[f] < a)
                ++f;
            columns[i] = columnLevel(f < trace.fires.size() && trace.fires[f] < b, false);
            continue;
        }
        // An edge at a sets the level the column starts with.
        for (; e < trace.edges.size() && trace.edges[e].time <= a; ++e)
            level = trace.edges[e].rising;
        bool high = level;
        bool low = !level;
        for (; e < trace.edges.size() && trace.edges[e].time < b; ++e) {
            level = trace.edges[e].rising;
            (level ? high : low) = true;
        }
        columns[i] = columnLevel(high, low);
    }
    return columns;
}

TimingColumns buildTimingColumns(const TimingSettings &given, double from, double step,
                                 int count)
{
    const TimingSettings settings = spreadUnknown(given);
    TimingColumns columns;
    if (count <= 0 || !(step > 0.0) || !std::isfinite(from) || !std::isfinite(step))
        return columns;
    const double to = from + double(count) * step;
    if (!hasPeriod(settings)) {
        // At most one pulse per timer: listing them is already cheap.
        const TimingDiagram d = buildTimingDiagram(settings, from, to);
        for (int row = 0; row < kTimingTraces; ++row)
            columns[std::size_t(row)] =
                columnsOfTrace(d.traces[std::size_t(row)], from, step, count);
        return columns;
    }
    const double P = settings.period;
    const auto plans = planTimers(settings);
    TimerPlan t0;
    t0.filters.push_back(systemFilter(settings));
    t0.valid = true;
    const PulseTrain firings{t0, P};
    for (int row = 0; row < kTimingTraces; ++row) {
        std::vector<ColumnLevel> &out = columns[std::size_t(row)];
        out.assign(std::size_t(count), ColumnLevel::Low);
        std::vector<PulseTrain> trains;
        bool inverted = false;
        if (row > 0) {
            const TChannelState &c = settings.channel(row);
            // An unknown channel is drawn flat, as it is by its edges.
            if (c.EnableState != 1 || settings.unknown[std::size_t(row - 1)])
                continue;
            inverted = c.Polarity == 0;
            for (int m = 1; m <= kPanelChannels; ++m) {
                const TimerPlan &plan = plans[std::size_t(m)];
                if ((c.MuxMask & (1 << (m - 1))) && plan.valid && plan.width > 0.0)
                    trains.push_back({plan, P});
            }
        }
        for (int i = 0; i < count; ++i) {
            const double a = from + double(i) * step;
            const double b = from + double(i + 1) * step;
            if (row == 0) {
                const Index first = firings.lastStartBefore(a) + 1;
                out[std::size_t(i)] =
                    columnLevel(firings.startsIn(first, firings.lastStartBefore(b)) > 0, false);
                continue;
            }
            const bool high = std::any_of(trains.begin(), trains.end(),
                                          [&](const PulseTrain &t) { return t.highIn(a, b); });
            const bool low = !high || lowIn(trains, P, a, b);
            out[std::size_t(i)] = inverted ? columnLevel(low, high) : columnLevel(high, low);
        }
    }
    return columns;
}

TimeSpan defaultTimingSpan(const TimingSettings &settings)
{
    const auto plans = planTimers(settings);
    if (!hasPeriod(settings)) {
        const TimeSpan first = firstPulsesSpan(settings);
        return {std::min(0.0, first.from), first.to};
    }
    const double P = settings.period;
    // Three periods show the repetition; a T0 pattern needs its burst and the
    // silence after it, or one whole on/off cycle and the next on.
    Index periods = 3;
    const PulseFilter sys = systemFilter(settings);
    if (sys.mode == Burst)
        periods = std::max(periods, sys.burst + 2);
    else if (sys.mode == DutyCycle)
        periods = std::max(periods, 2 * sys.on + sys.off);
    double earliest = 0.0;
    for (int n = 1; n <= kPanelChannels; ++n) {
        const TimerPlan &plan = plans[std::size_t(n)];
        const TChannelState &c = settings.channel(n);
        if (c.EnableState != 1 || !plan.valid)
            continue;
        const auto first = firingOfStart(plan, 1, true);
        if (!first || *first > kMaxDefaultPeriods)
            continue;
        earliest = std::min(earliest, double(*first) * P + plan.offset);
        // The start that shows the channel's own pattern: the second of a
        // plain train, the last of a burst (and a period of silence after
        // it), the first of the next duty cycle.
        Index showStart = 2;
        double after = 0.0;
        if (c.Mode == SingleShot) {
            showStart = 1;
        } else if (c.Mode == Burst) {
            showStart = std::max(1, c.BurstCount);
            after = P;
        } else if (c.Mode == DutyCycle) {
            showStart = Index(std::max(1, c.DutyOnCount)) + 1;
        }
        Index k = *first;
        for (Index m = std::min<Index>(showStart, kMaxDefaultPeriods + 1); m > 1; --m)
            if (const auto km = firingOfStart(plan, m, true); km && *km <= kMaxDefaultPeriods) {
                k = *km;
                break;
            }
        const double end = double(k) * P + plan.offset + std::max(0.0, plan.width) + after;
        periods = std::max(periods, Index(std::ceil(end / P - 1e-9)));
    }
    periods = std::min(periods, kMaxDefaultPeriods);
    const double from = earliest < 0.0 ? -std::ceil(-earliest / P - 1e-9) * P : 0.0;
    return {from, double(periods) * P};
}

TimeSpan firstPulsesSpan(const TimingSettings &settings)
{
    const auto plans = planTimers(settings);
    const bool periodic = hasPeriod(settings);
    double lo = 0.0;
    double hi = 0.0;
    for (int n = 1; n <= kPanelChannels; ++n) {
        const TimerPlan &plan = plans[std::size_t(n)];
        if (settings.channel(n).EnableState != 1 || !plan.valid)
            continue;
        const auto first = firingOfStart(plan, 1, periodic);
        if (!first)
            continue;
        const double start = double(*first) * (periodic ? settings.period : 0.0) + plan.offset;
        lo = std::min(lo, start);
        hi = std::max(hi, start + std::max(0.0, plan.width));
    }
    constexpr double kSmallest = 100e-9;
    if (hi - lo < kSmallest)
        hi = lo + kSmallest;
    const double margin = (hi - lo) * 0.1;
    return {lo - margin, hi + margin};
}

QString formatTime(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("?");
    const auto ns = std::int64_t(std::llround(std::clamp(seconds, -1e9, 1e9) * 1e9));
    const std::int64_t magnitude = std::llabs(ns);
    struct Unit {
        std::int64_t scale;
        const char *name;
        int decimals;
    };
    static constexpr Unit units[] = {
        {1, "ns", 0}, {1000, "µs", 3}, {1000000, "ms", 6}, {1000000000, "s", 9}};
    const Unit *unit = &units[0];
    for (const Unit &u : units)
        if (magnitude >= u.scale)
            unit = &u;
    QString text = QString::number(magnitude / unit->scale);
    if (const std::int64_t fraction = magnitude % unit->scale) {
        QString digits = QString::number(fraction).rightJustified(unit->decimals, u'0');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += u'.' + digits;
    }
    return (ns < 0 ? QStringLiteral("-") : QString()) + text + u' ' + QString::fromUtf8(unit->name);
}

QString formatSignedTime(double seconds)
{
    const QString text = formatTime(seconds);
    return text.startsWith(u'-') || text == QStringLiteral("?") ? text : u'+' + text;
}

TimeTicks timeTicks(double from, double to, int maxTicks)
{
    TimeTicks ticks;
    const double span = to - from;
    if (!(span > 0.0) || !std::isfinite(span) || maxTicks < 1)
        return ticks;
    const double raw = span / maxTicks;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        ticks.step = m * decade;
        if (ticks.step >= raw * (1 - 1e-9))
            break;
    }
    const auto first = Index(std::ceil(from / ticks.step - 1e-9));
    const auto last = Index(std::floor(to / ticks.step + 1e-9));
    for (Index i = first; i <= last && ticks.at.size() <= std::size_t(maxTicks); ++i)
        ticks.at.push_back(double(i) * ticks.step);
    return ticks;
}
