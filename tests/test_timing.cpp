// The timing grid without a window: the grid test and snapping.
#include "panel/Timing.h"

#include "protocol/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// Checks the timing grid arithmetic on plain numbers in seconds. Each table row holds the inputs
// and the expected answer, and a parameterized test runs once per row and names it in a failure.
// One table asks whether a value is a whole number of steps, the other where a value lands when
// snapped, and the last test ties each step to the period minimum that goes with it.
struct GridCase {
    const char *what;
    double value;
    double resolution;
    bool onGrid;
};

class CheckResolutionTest : public ::testing::TestWithParam<GridCase>
{
};

TEST_P(CheckResolutionTest, JudgesWholeSteps)
{
    const GridCase &c = GetParam();
    EXPECT_EQ(checkResolution(c.value, c.resolution), c.onGrid) << c.what;
}

// Neither value has a whole number of steps, so the table expects both to be refused, not passed
// through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The tolerance is lopsided: 11998 ns over 4 µs is 2.9995 steps and passes, while 12002 ns is
// 3.0005 steps and fails. Values count to the nanosecond, so 11.5 ns is taken as 12 ns, three
// steps of 4 ns.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckResolutionTest,
    ::testing::Values(GridCase{"zero", 0.0, 4e-9, true}, GridCase{"one step", 4e-9, 4e-9, true},
                      GridCase{"27 steps", 108e-9, 4e-9, true},
                      GridCase{"26.75 steps", 107e-9, 4e-9, false},
                      GridCase{"width limit at 4 ns, 2.5 steps", 10e-9, 4e-9, false},
                      GridCase{"smallest width at 4 ns", 12e-9, 4e-9, true},
                      GridCase{"103 ns at 5 ns", 103e-9, 5e-9, false},
                      GridCase{"105 ns at 5 ns", 105e-9, 5e-9, true},
                      GridCase{"noise below", 2.9999999 * 4e-9, 4e-9, true},
                      GridCase{"noise above", 3.0000001 * 4e-9, 4e-9, true},
                      GridCase{"fraction 0.99975 counts as none", 11999e-9, 4e-6, true},
                      GridCase{"fraction 0.9995 counts as none", 11998e-9, 4e-6, true},
                      GridCase{"fraction 0.99925 is off", 11997e-9, 4e-6, false},
                      GridCase{"fraction 0.00025 counts as none", 12001e-9, 4e-6, true},
                      GridCase{"fraction 0.0005 is off", 12002e-9, 4e-6, false},
                      GridCase{"half a nanosecond rounds up onto the grid", 11.5e-9, 4e-9, true},
                      GridCase{"1000 s", 1000.0, 4e-9, true},
                      GridCase{"one ns short of 1000 s", 999.999999999, 5e-9, false},
                      GridCase{"negative whole steps", -2.5e-6, 4e-9, true},
                      GridCase{"negative off grid", -107e-9, 4e-9, false},
                      GridCase{"minus one step", -5e-9, 5e-9, true},
                      GridCase{"negative half step", -10e-9, 4e-9, false},
                      GridCase{"no resolution yet: zero", 0.0, 0.0, true},
                      GridCase{"no resolution yet: anything else", 1e-9, 0.0, false},
                      GridCase{"no resolution yet: negative", -5e-9, 0.0, false},
                      GridCase{"not a number", kNaN, 4e-9, false},
                      GridCase{"infinite", kInf, 5e-9, false}));

struct SnapCase {
    const char *what;
    double value;
    double step;
    const char *snapped; // as sent, nine decimals
};

class SnapTest : public ::testing::TestWithParam<SnapCase>
{
};

TEST_P(SnapTest, GoesToTheNearestStepHalvesToEven)
{
    const SnapCase &c = GetParam();
    // Comparing text checks the nanosecond digits and ignores binary rounding below them: 107 ns
    // is 26.75 steps of 4 ns, goes to 27 and must read 0.000000108.
    EXPECT_EQ(formatSeconds(snapToGrid(c.value, c.step)), QString::fromLatin1(c.snapped)) << c.what;
}

// Rounding halves away from zero would pass the 3.5 and 27.5 step rows but fail at 2.5, where 10
// ns must drop to 8 ns.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapTest,
    ::testing::Values(SnapCase{"26.75 steps up", 107e-9, 4e-9, "0.000000108"},
                      SnapCase{"2.5 steps to even 2", 10e-9, 4e-9, "0.000000008"},
                      SnapCase{"3.5 steps to even 4", 14e-9, 4e-9, "0.000000016"},
                      SnapCase{"27.5 steps to even 28", 110e-9, 4e-9, "0.000000112"},
                      SnapCase{"20.6 steps", 103e-9, 5e-9, "0.000000105"},
                      SnapCase{"negative", -107e-9, 4e-9, "-0.000000108"},
                      SnapCase{"negative half step", -10e-9, 4e-9, "-0.000000008"},
                      SnapCase{"no step: unchanged", 107e-9, 0.0, "0.000000107"}));

TEST(TimingResolution, ListPositionsChooseStepArgumentAndPeriodMinimum)
{
    EXPECT_EQ(resolutionAt(0).step, 4e-9);
    EXPECT_EQ(resolutionAt(0).periodMin, 5.2e-8);
    // Positions other than 0 get the 5 ns step, even -1 and 7.
    for (int position : {1, -1, 7}) {
        EXPECT_EQ(resolutionAt(position).step, 5e-9) << position;
        EXPECT_EQ(resolutionAt(position).periodMin, 5e-8) << position;
    }
    // Each minimum must lie on its own grid: 52 ns is 13 steps of 4 ns and 50 ns is 10 steps of 5
    // ns, but 50 ns would be 12.5 steps of 4 ns.
    EXPECT_TRUE(checkResolution(resolutionAt(0).periodMin, resolutionAt(0).step));
    EXPECT_TRUE(checkResolution(resolutionAt(1).periodMin, resolutionAt(1).step));
}

} // namespace
