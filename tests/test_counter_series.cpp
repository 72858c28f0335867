// The counters' samples: the rate from successive counts, the columns a plot
// draws from, the span's figures and the export.
#include "tools/CounterSeries.h"

#include <gtest/gtest.h>

#include <tuple>

TEST(CounterSeries, RateFromSuccessiveCounts)
{
    constexpr std::uint32_t kTop = 4294967295u;
    const struct {
        const char *what;
        std::optional<std::uint32_t> before, after;
        double seconds;
        std::optional<double> rate;
    } cases[] = {
        {"counting", 1000, 3000, 2, 1000.0},
        {"stopped", 3000, 3000, 1, 0.0},
        {"the low 32 bits wrapped", kTop - 99, 400, 1, 500.0},
        {"cleared", 3'000'000, 10, 1, std::nullopt},
        {"count not read before", std::nullopt, 10, 1, std::nullopt},
        {"count not read now", 10, std::nullopt, 1, std::nullopt},
        {"no time between", 10, 20, 0, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CounterSeries s;
        s.add(5, c.before, std::nullopt, 0);
        s.add(5 + c.seconds, c.after, std::nullopt, 0);
        EXPECT_EQ(s.samples().back().rate, c.rate);
    }
}

TEST(CounterSeries, ColumnsHoldEachColumnsExtremesAndBreakAtGapsAndMissingReadings)
{
    CounterSeries s;
    // Ten samples a second for 100 s: a saw of 0..9 us on the period trace.
    for (int i = 0; i < 1000; ++i)
        s.add(i * 0.1, std::nullopt, (i % 10) * 1e-6, i == 500 ? 2 : 0);
    const std::vector<CounterColumn> cols = s.columns(CounterTrace::Period, 0, 100, 10);
    ASSERT_EQ(cols.size(), 10u);
    for (const CounterColumn &c : cols) {
        EXPECT_TRUE(c.any);
        EXPECT_DOUBLE_EQ(c.min, 0);
        EXPECT_DOUBLE_EQ(c.max, 9e-6);
    }
    EXPECT_FALSE(cols[0].joined); // nothing before the first sample
    EXPECT_TRUE(cols[1].joined);
    EXPECT_TRUE(cols[5].fault);
    EXPECT_EQ(std::count_if(cols.begin(), cols.end(), [](auto &c) { return c.fault; }), 1);

    // More columns than samples: empty columns between, the line joined over
    // them, but not over a gap longer than kGapSeconds or a missing reading.
    CounterSeries sparse;
    sparse.add(0, std::nullopt, 1e-3, 0);
    sparse.add(1, std::nullopt, 2e-3, 0);
    sparse.add(30, std::nullopt, 3e-3, 0);
    sparse.add(31, std::nullopt, std::nullopt, 0);
    sparse.add(32, std::nullopt, 4e-3, 0);
    const auto wide = sparse.columns(CounterTrace::Period, 0, 40, 40);
    EXPECT_TRUE(wide[1].any && wide[1].joined);
    EXPECT_FALSE(wide[2].any);
    EXPECT_TRUE(wide[30].any && !wide[30].joined);
    EXPECT_TRUE(wide[32].any && !wide[32].joined);

    // A span that starts after a sample joins the line to it.
    EXPECT_TRUE(sparse.columns(CounterTrace::Period, 0.5, 10, 10)[0].joined);
}

TEST(CounterSeries, BlockSummariesDrawWhatEverySampleDraws)
{
    // The same samples summed in blocks of 8 and never: every span, width
    // and trace gives the same columns and figures, also once the bound
    // dropped samples from the middle of a block.
    CounterSeries blocks(1000, 8);
    CounterSeries plain(1000, std::size_t(1) << 30);
    double t = 0;
    for (int i = 0; i < 1300; ++i) {
        t += i % 97 == 0 ? 12 : 1; // now and then a gap longer than kGapSeconds
        const std::optional<std::uint32_t> count =
            i % 13 == 5 ? std::nullopt : std::optional<std::uint32_t>(i * 37 + (i % 5) * 3);
        const std::optional<double> period =
            i % 11 == 3 ? std::nullopt : std::optional<double>(1e-3 + (i % 17) * 1e-6);
        blocks.add(t, count, period, i % 89 < 3 ? 1 : 0);
        plain.add(t, count, period, i % 89 < 3 ? 1 : 0);
    }
    const auto same = [](const CounterColumn &a, const CounterColumn &b) {
        return a.any == b.any && a.fault == b.fault &&
               (!a.any || (a.min == b.min && a.max == b.max && a.first == b.first &&
                           a.last == b.last && a.joined == b.joined));
    };
    for (CounterTrace trace : {CounterTrace::Rate, CounterTrace::Period}) {
        for (const auto &[from, to, width] : {std::tuple{0.0, 3000.0, 7},
                                              {0.0, 3000.0, 40},
                                              {400.0, 1700.0, 13},
                                              {333.3, 900.0, 500},
                                              {1500.0, 1600.0, 3}}) {
            CounterStats a, b;
            const auto ca = blocks.columns(trace, from, to, width, &a);
            const auto cb = plain.columns(trace, from, to, width, &b);
            for (int x = 0; x < width; ++x)
                EXPECT_TRUE(same(ca[std::size_t(x)], cb[std::size_t(x)]))
                    << int(trace) << " " << from << ".." << to << "/" << width << " column " << x;
            EXPECT_EQ(a.count, b.count);
            EXPECT_DOUBLE_EQ(a.min, b.min);
            EXPECT_DOUBLE_EQ(a.max, b.max);
            EXPECT_NEAR(a.mean, b.mean, 1e-9 * std::abs(b.mean));
        }
    }
}

TEST(CounterSeries, SpanFiguresCsvAndBound)
{
    CounterSeries s(4);
    const double periods[] = {1e-3, 2e-3, 4e-3, 8e-3, 16e-3};
    for (int i = 0; i < 5; ++i)
        s.add(i, std::uint32_t(i * 100), periods[i], 0);
    ASSERT_EQ(s.samples().size(), 4u); // the oldest went
    EXPECT_EQ(s.firstTime(), 1);

    const CounterStats all = s.stats(CounterTrace::Period, 0, 10);
    EXPECT_EQ(all.count, 4u);
    EXPECT_DOUBLE_EQ(all.min, 2e-3);
    EXPECT_DOUBLE_EQ(all.mean, 7.5e-3);
    EXPECT_DOUBLE_EQ(all.max, 16e-3);
    const CounterStats part = s.stats(CounterTrace::Period, 2, 4); // [2, 4)
    EXPECT_EQ(part.count, 2u);
    EXPECT_DOUBLE_EQ(part.mean, 6e-3);
    EXPECT_EQ(s.stats(CounterTrace::Rate, 1.5, 10).count, 3u);
    EXPECT_EQ(s.stats(CounterTrace::Rate, 20, 30).count, 0u);
    CounterStats drawn;
    s.columns(CounterTrace::Period, 2, 4, 7, &drawn); // what the plot writes over itself
    EXPECT_EQ(drawn.count, part.count);
    EXPECT_DOUBLE_EQ(drawn.mean, part.mean);
    EXPECT_DOUBLE_EQ(drawn.max, 8e-3);

    const QStringList lines =
        s.csv(QDateTime(QDate(2026, 12, 15), QTime(14, 3))).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "time,seconds,shot_count,rate_per_s,period_s,fault");
    EXPECT_EQ(lines[1], "2026-12-15T14:03:01.000,1.000,100,100,0.002,0");
    EXPECT_EQ(lines[4], "2026-12-15T14:03:04.000,4.000,400,100,0.016,0");
}
