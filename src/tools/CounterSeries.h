#pragma once

// The counters over time: one sample per poll of the shot count, the
// measured trigger period and the fault code, the rate of shots derived from
// successive counts. Plain C++; the plot draws it one pixel column at a time.
//
// Bounded: at most kCapacity samples (two days at one a second, about 10 MB);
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
    /// Samples are also summed up in blocks of this many, per trace.
    static constexpr std::size_t kBlock = 16;
    /// Samples further apart than this are not joined by a line.
    static constexpr double kGapSeconds = 10.0;

    explicit CounterSeries(std::size_t capacity = kCapacity, std::size_t block = kBlock);

    void add(double t, std::optional<std::uint32_t> count, std::optional<double> period, int fault);
    void clear();

    const std::deque<CounterSample> &samples() const { return m_samples; }
    bool empty() const { return m_samples.empty(); }
    double firstTime() const { return empty() ? 0 : m_samples.front().t; }
    double lastTime() const { return empty() ? 0 : m_samples.back().t; }

    /// The span [from, to) cut into `width` columns. A block of samples that
    /// falls into one column is taken whole from its summary, so a day of
    /// samples costs about what the pixels do; what is drawn from the columns
    /// is bounded by the width. The span's figures come with them when asked.
    std::vector<CounterColumn> columns(CounterTrace trace, double from, double to, int width,
                                       CounterStats *stats = nullptr) const;
    CounterStats stats(CounterTrace trace, double from, double to) const;

    /// "time,seconds,shot_count,rate_per_s,period_s,fault", then one line a
    /// sample; time is start + seconds, to the millisecond.
    QString csv(const QDateTime &start) const;

private:
    /// One trace's values in one block.
    struct Summary {
        std::size_t count = 0; ///< samples with a value
        double min = 0, max = 0, sum = 0, first = 0, last = 0;
        double firstT = 0, lastT = 0; ///< of the first and last sample with a value
        bool leadingMissing = false;  ///< a sample without a value before the first with one
        bool trailingMissing = false; ///< ... after the last with one
    };
    struct Block {
        double startT = 0, endT = 0;
        bool fault = false;
        Summary trace[2];
    };
    std::deque<CounterSample>::const_iterator at(double t) const;
    void summarise(Block &block, const CounterSample &sample) const;
    void resummariseFront();

    std::size_t m_capacity;
    std::size_t m_blockSize;
    std::deque<CounterSample> m_samples;
    std::deque<Block> m_blocks; // m_blocks[k] sums samples [k*B - m_skew, (k+1)*B - m_skew)
    std::size_t m_skew = 0;     // samples of the front block already dropped
};

/// The value of a trace in a sample, if it has one.
std::optional<double> traceValue(const CounterSample &sample, CounterTrace trace);
