#pragma once

// The counters over time: one sample per poll of the shot count, the
// measured trigger period and the fault code, the rate of shots derived from
// successive counts. Plain C++; the plot draws it one pixel column at a time.
//
// Bounded: at most kCapacity samples (two days at one a second, about 7 MB);
// the oldest goes first.
//
//   count read after the previous one        | rate
//   -----------------------------------------+------------------------------
//   higher                                   | (new - old) / seconds between
//   lower, by less than half of 2^32 below   | the 32-bit count wrapped: counted on
//     the top (a wrap)                       |
//   lower otherwise (cleared)                | none for this sample
//   either not read                          | none

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

struct CounterSample {
    double t = 0; ///< seconds since the series started
    std::optional<std::uint32_t> count;
    std::optional<double> rate;   ///< shots per second
    std::optional<double> period; ///< seconds
    int fault = 0;                ///< the fault code then, 0 none
};

enum class CounterTrace { Rate, Period };

/// One pixel column of a trace: the values of the samples that fall into it.
struct CounterColumn {
    bool any = false;
    double min = 0, max = 0, first = 0, last = 0;
    bool joined = false; ///< a line runs from the previous column's last value
    bool fault = false;  ///< a sample in it (valued or not) had a fault
};

struct CounterStats {
    std::size_t count = 0;
    double min = 0, mean = 0, max = 0;
};

class CounterSeries
{
public:
    static constexpr std::size_t kCapacity = 2 * 86400;
    /// Samples further apart than this are not joined by a line.
    static constexpr double kGapSeconds = 10.0;

    explicit CounterSeries(std::size_t capacity = kCapacity);

    void add(double t, std::optional<std::uint32_t> count, std::optional<double> period,
             int fault);
    void clear() { m_samples.clear(); }

    const std::deque<CounterSample> &samples() const { return m_samples; }
    bool empty() const { return m_samples.empty(); }
    double firstTime() const { return empty() ? 0 : m_samples.front().t; }
    double lastTime() const { return empty() ? 0 : m_samples.back().t; }

    /// The span [from, to) cut into `width` columns. Costs one pass over the
    /// samples in the span; what is drawn from it is bounded by the width.
    std::vector<CounterColumn> columns(CounterTrace trace, double from, double to,
                                       int width) const;
    CounterStats stats(CounterTrace trace, double from, double to) const;

    /// "time,seconds,shot_count,rate_per_s,period_s,fault", then one line a
    /// sample; time is start + seconds, to the millisecond.
    QString csv(const QDateTime &start) const;

private:
    std::deque<CounterSample>::const_iterator at(double t) const;
    std::size_t m_capacity;
    std::deque<CounterSample> m_samples;
};

/// The value of a trace in a sample, if it has one.
std::optional<double> traceValue(const CounterSample &sample, CounterTrace trace);
