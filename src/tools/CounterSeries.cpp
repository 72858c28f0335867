/*
 * Keeps a bounded, time-ordered run of counter samples, derives a rate from neighbouring counts
 * and reduces a span to pixel columns, figures or CSV text. add() works out the rate, drops the
 * oldest sample when full and sums the new one into the last block. columns() takes a block's
 * summary where the block fits one pixel and single samples elsewhere. Sample i belongs to block
 * (i + m_skew) / m_blockSize, so samples, blocks and skew have to change together.
 */
#include "tools/CounterSeries.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTwoTo32 = 4294967296.0;

QString number(const std::optional<double> &v, int digits)
{
    return v ? QString::number(*v, 'g', digits) : QString();
}
} // namespace

std::optional<double> traceValue(const CounterSample &sample, CounterTrace trace)
{
    return trace == CounterTrace::Rate ? sample.rate : sample.period;
}

// The floor of two leaves a sample behind when add() drops one; the floor of one keeps the block
// size usable as a divisor.
CounterSeries::CounterSeries(std::size_t capacity, std::size_t block)
    : m_capacity(std::max<std::size_t>(capacity, 2)), m_blockSize(std::max<std::size_t>(block, 1))
{
}

void CounterSeries::clear()
{
    m_samples.clear();
    m_blocks.clear();
    m_skew = 0;
}

// Must be given a block's samples in time order. Only gaps at the ends are recorded: the values
// none, 5, none, 6 leave leadingMissing set and trailingMissing cleared.
void CounterSeries::summarise(Block &block, const CounterSample &sample) const
{
    block.endT = sample.t;
    block.fault = block.fault || sample.fault > 0;
    for (CounterTrace trace : {CounterTrace::Rate, CounterTrace::Period}) {
        Summary &sum = block.trace[int(trace)];
        const std::optional<double> v = traceValue(sample, trace);
        if (!v) {
            (sum.count ? sum.trailingMissing : sum.leadingMissing) = true;
            continue;
        }
        if (!sum.count) {
            sum.min = sum.max = sum.first = *v;
            sum.firstT = sample.t;
        }
        sum.min = std::min(sum.min, *v);
        sum.max = std::max(sum.max, *v);
        sum.sum += *v;
        sum.last = *v;
        sum.lastT = sample.t;
        sum.trailingMissing = false;
        ++sum.count;
    }
}

// A minimum or maximum cannot be undone by taking a sample away, so the block is built afresh.
// Needs at least one sample left.
void CounterSeries::resummariseFront()
{
    // The front block lost its first samples: sum up the ones it still has.
    const std::size_t kept = std::min(m_blockSize - m_skew, m_samples.size());
    Block block;
    block.startT = m_samples.front().t;
    for (std::size_t i = 0; i < kept; ++i)
        summarise(block, m_samples[i]);
    m_blocks.front() = block;
}

void CounterSeries::add(double t, std::optional<std::uint32_t> count, std::optional<double> period,
                        int fault)
{
    CounterSample s{t, count, std::nullopt, period, fault};
    if (!m_samples.empty()) {
        const CounterSample &prev = m_samples.back();
        const double dt = t - prev.t;
        if (count && prev.count && dt > 0) {
            double delta = double(*count) - double(*prev.count);
            // From 4294967290 to 5 the difference is -4294967285, and adding 2^32 makes 11 shots.
            // From 1000 to 0 it would make 4294966296, over half the range, so the difference
            // stays negative and no rate is set.
            if (delta < 0 && delta + kTwoTo32 < kTwoTo32 / 2)
                delta += kTwoTo32; // the low 32 bits wrapped
            if (delta >= 0)
                s.rate = delta / dt;
        }
        // A clock that went back would unsort the series: keep it in order.
        s.t = std::max(t, prev.t);
    }
    if (m_samples.size() >= m_capacity) {
        m_samples.pop_front();
        // Once a full block's worth is dropped, the front block has no samples left and goes; the
        // next block then starts at sample 0.
        if (++m_skew == m_blockSize) {
            m_blocks.pop_front();
            m_skew = 0;
        } else {
            resummariseFront();
        }
    }
    // The sum counts places from the start of the front block, so a multiple of the block size
    // means the last block is full or there is none yet. With blocks of 16, 40 samples and a skew
    // of 8 make 48, and a fourth block opens.
    if ((m_samples.size() + m_skew) % m_blockSize == 0) {
        m_blocks.emplace_back();
        m_blocks.back().startT = s.t;
    }
    m_samples.push_back(s);
    summarise(m_blocks.back(), s);
}

std::deque<CounterSample>::const_iterator CounterSeries::at(double t) const
{
    // The binary search relies on add() never storing a time earlier than the one before.
    return std::lower_bound(m_samples.begin(), m_samples.end(), t,
                            [](const CounterSample &s, double v) { return s.t < v; });
}

std::vector<CounterColumn> CounterSeries::columns(CounterTrace trace, double from, double to,
                                                  int width, CounterStats *stats) const
{
    std::vector<CounterColumn> cols(std::size_t(std::max(width, 0)));
    CounterStats st;
    double sum = 0;
    const auto done = [&] {
        if (st.count)
            st.mean = sum / double(st.count);
        if (stats)
            *stats = st;
        return cols;
    };
    if (width <= 0 || !(to > from))
        return done();
    const double perColumn = (to - from) / width;
    const auto columnOf = [&](double t) {
        // A span of 600 s over 1000 pixels gives 0.6 s each, so 3.1 s after from falls into column
        // 5. The clamp keeps rounding at the right edge inside the vector.
        return std::size_t(std::clamp(int((t - from) / perColumn), 0, width - 1));
    };
    // The sample before the span joins the line to its left edge.
    std::size_t i = std::size_t(at(from) - m_samples.begin());
    std::optional<double> prevT;
    bool broken = false;
    // A previous sample without a value leaves prevT unset, and the line then does not reach the
    // left edge.
    if (i > 0 && traceValue(m_samples[i - 1], trace))
        prevT = m_samples[i - 1].t;
    const auto take = [&](CounterColumn &col, double firstT, double first, double min, double max,
                          double last, double lastT, bool missingBefore) {
        if (!col.any) {
            col.any = true;
            col.min = min;
            col.max = max;
            col.first = first;
            // Decided once, by the column's first value: after a value at 100 s, one at 110 s is
            // joined and one at 111 s is not.
            col.joined = prevT && !broken && !missingBefore && firstT - *prevT <= kGapSeconds;
        }
        col.min = std::min(col.min, min);
        col.max = std::max(col.max, max);
        col.last = last;
        prevT = lastT;
        broken = false;
    };
    const std::size_t n = m_samples.size();
    while (i < n && m_samples[i].t < to) {
        // A whole block inside one column, and inside the span: its summary.
        if ((i + m_skew) % m_blockSize == 0) {
            const Block &block = m_blocks[(i + m_skew) / m_blockSize];
            const std::size_t end = i + m_blockSize;
            // Times are in order, so equal columns for the first and last sample put the whole
            // block there. A block still being filled fails the end test and is read sample by
            // sample.
            if (end <= n && block.endT < to && columnOf(block.startT) == columnOf(block.endT)) {
                CounterColumn &col = cols[columnOf(block.startT)];
                col.fault = col.fault || block.fault;
                const Summary &s = block.trace[int(trace)];
                if (s.count) {
                    take(col, s.firstT, s.first, s.min, s.max, s.last, s.lastT, s.leadingMissing);
                    // Has to follow take(), which clears broken.
                    broken = s.trailingMissing;
                    st.min = st.count ? std::min(st.min, s.min) : s.min;
                    st.max = st.count ? std::max(st.max, s.max) : s.max;
                    sum += s.sum;
                    st.count += s.count;
                } else {
                    broken = true;
                }
                i = end;
                continue;
            }
        }
        const CounterSample &sample = m_samples[i++];
        const std::optional<double> v = traceValue(sample, trace);
        CounterColumn &col = cols[columnOf(sample.t)];
        col.fault = col.fault || sample.fault > 0;
        if (!v) {
            broken = true;
            continue;
        }
        take(col, sample.t, *v, *v, *v, *v, sample.t, false);
        st.min = st.count ? std::min(st.min, *v) : *v;
        st.max = st.count ? std::max(st.max, *v) : *v;
        sum += *v;
        ++st.count;
    }
    return done();
}

CounterStats CounterSeries::stats(CounterTrace trace, double from, double to) const
{
    CounterStats st;
    double sum = 0;
    for (auto it = at(from); it != m_samples.end() && it->t < to; ++it) {
        const std::optional<double> v = traceValue(*it, trace);
        if (!v)
            continue;
        st.min = st.count ? std::min(st.min, *v) : *v;
        st.max = st.count ? std::max(st.max, *v) : *v;
        sum += *v;
        ++st.count;
    }
    if (st.count)
        st.mean = sum / double(st.count);
    return st;
}

QString CounterSeries::csv(const QDateTime &start) const
{
    QString out = QStringLiteral("time,seconds,shot_count,rate_per_s,period_s,fault\n");
    for (const CounterSample &s : m_samples) {
        // The cells keep the order of the header line; a missing count, rate or period leaves an
        // empty cell, so later cells do not shift.
        const QStringList cells{
            start.addMSecs(qint64(std::llround(s.t * 1000))).toString(Qt::ISODateWithMs),
            QString::number(s.t, 'f', 3),
            s.count ? QString::number(*s.count) : QString(),
            number(s.rate, 10),
            number(s.period, 12),
            QString::number(s.fault),
        };
        out += cells.join(u',') + u'\n';
    }
    return out;
}
