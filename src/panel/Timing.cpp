#include "panel/Timing.h"

#include "protocol/NumberText.h"

#include <array>
#include <cmath>
#include <optional>

namespace
{

constexpr std::array<TimingResolution, 2> kResolutions{{
    {"4ns", 4e-9, 0, 5.2e-8},
    {"5ns", 5e-9, 1, 5e-8},
}};

// Beyond this the nanosecond count no longer fits a double exactly; no editor
// comes near it (the widest limit is 4000 s).
constexpr double kMaxSeconds = 9e6;

// seconds rounded to nine decimals, as a whole count of nanoseconds. The
// rounding works on the shortest decimal form of the value, so 1.0000000005 s
// is 1000000001 ns however the double happens to fall.
std::optional<long long> wholeNanoseconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds)
        return std::nullopt;
    QString text = formatFixed(seconds, kTimingDecimals);
    text.remove(QLatin1Char('.'));
    bool ok = false;
    const long long ns = text.toLongLong(&ok);
    return ok ? std::optional<long long>(ns) : std::nullopt;
}

// Steps of the grid in value, or nothing when there is no usable grid.
std::optional<double> stepQuotient(double value, double resolution)
{
    const auto v = wholeNanoseconds(value);
    const auto r = wholeNanoseconds(resolution);
    if (!v || !r || *r == 0)
        return std::nullopt;
    return double(*v) / double(*r);
}

} // namespace

const TimingResolution &resolutionAt(int position)
{
    return position == 0 ? kResolutions[0] : kResolutions[1];
}

bool checkResolution(double value, double resolution)
{
    const auto v = wholeNanoseconds(value);
    const auto r = wholeNanoseconds(resolution);
    if (!v || !r)
        return false;
    const long long magnitude = *v < 0 ? -*v : *v;
    const long long step = *r < 0 ? -*r : *r;
    if (magnitude == step || magnitude == 0)
        return true;
    if (step == 0)
        return false;
    // The fraction of a step left over, from the whole-nanosecond remainder so
    // that no binary noise moves a fraction across a rounding half.
    const long long leftOver = magnitude % step;
    double thousandths = std::round(double(leftOver) * 1000.0 / double(step));
    if (thousandths >= 1000.0)
        thousandths = 0.0;
    return thousandths == 0.0;
}

double snapToGrid(double value, double step)
{
    const auto q = stepQuotient(value, step);
    if (!q)
        return value;
    // nearbyint follows the default rounding mode: halves to even.
    const double snapped = std::nearbyint(*q) * step;
    return std::isfinite(snapped) ? snapped : value;
}
