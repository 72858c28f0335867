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

CounterSeries::CounterSeries(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 2))
{
}

void CounterSeries::add(double t, std::optional<std::uint32_t> count,
                        std::optional<double> period, int fault)
{
    CounterSample s{t, count, std::nullopt, period, fault};
    if (!m_samples.empty()) {
        const CounterSample &prev = m_samples.back();
        const double dt = t - prev.t;
        if (count && prev.count && dt > 0) {
            double delta = double(*count) - double(*prev.count);
            if (delta < 0 && delta + kTwoTo32 < kTwoTo32 / 2)
                delta += kTwoTo32; // the low 32 bits wrapped
            if (delta >= 0)
                s.rate = delta / dt;
        }
        // A clock that went back would unsort the series: keep it in order.
        s.t = std::max(t, prev.t);
    }
    if (m_samples.size() >= m_capacity)
        m_samples.pop_front();
    m_samples.push_back(s);
}

std::deque<CounterSample>::const_iterator CounterSeries::at(double t) const
{
    return std::lower_bound(m_samples.begin(), m_samples.end(), t,
                            [](const CounterSample &s, double v) { return s.t < v; });
}

std::vector<CounterColumn> CounterSeries::columns(CounterTrace trace, double from, double to,
                                                  int width) const
{
    std::vector<CounterColumn> cols(std::size_t(std::max(width, 0)));
    if (width <= 0 || !(to > from))
        return cols;
    const double perColumn = (to - from) / width;
    // The sample before the span joins the line to its left edge.
    auto it = at(from);
    std::optional<double> prevT;
    bool broken = false;
    if (it != m_samples.begin()) {
        const CounterSample &before = *std::prev(it);
        if (traceValue(before, trace))
            prevT = before.t;
    }
    for (; it != m_samples.end() && it->t < to; ++it) {
        const std::optional<double> v = traceValue(*it, trace);
        const auto c = std::size_t(std::clamp(int((it->t - from) / perColumn), 0, width - 1));
        CounterColumn &col = cols[c];
        col.fault = col.fault || it->fault > 0;
        if (!v) {
            broken = true;
            continue;
        }
        if (!col.any) {
            col.any = true;
            col.min = col.max = col.first = *v;
            col.joined = prevT && !broken && it->t - *prevT <= kGapSeconds;
        }
        col.min = std::min(col.min, *v);
        col.max = std::max(col.max, *v);
        col.last = *v;
        prevT = it->t;
        broken = false;
    }
    return cols;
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
