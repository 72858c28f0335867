#pragma once

// The timing grid of the front panel: periods, delays and widths are whole
// multiples of the instrument's resolution step (4 ns or 5 ns).

#include <QString>

/// Digits after the point of every timing editor (whole nanoseconds).
inline constexpr int kTimingDecimals = 9;
/// Upper limit of the T0 period, seconds.
inline constexpr double kPeriodMax = 1000.0;
/// Magnitude limit of a channel delay, seconds.
inline constexpr double kDelayLimit = 4000.0;
/// Limits of a channel width, seconds.
inline constexpr double kWidthMin = 1e-8;
inline constexpr double kWidthMax = 4000.0;

/// One entry of the System Resolution list.
struct TimingResolution {
    const char *caption; ///< "4ns", "5ns"
    double step;         ///< seconds
    int item;            ///< item of the Resolution word table ("4", "5")
    double periodMin;    ///< smallest T0 period at this resolution, seconds
};

/// The resolution chosen by a list position: 0 is 4 ns, any other (none
/// included) 5 ns.
const TimingResolution &resolutionAt(int position);

/**
 * Whether value (seconds) is a whole number of resolution steps. Both are
 * first rounded to whole nanoseconds (halves away from zero); a fraction of a
 * step below 0.0005 or from 0.9995 up counts as none, so floating-point noise
 * passes. A negative value is judged by its magnitude. With no step (0 or
 * below a nanosecond) only 0 is on the grid; a value that is not finite never is.
 */
bool checkResolution(double value, double resolution);

/**
 * value moved to the nearest whole number of steps (a half step going to the
 * even neighbour), computed from the value rounded to whole nanoseconds. With
 * no usable step, or a value that is not finite, value comes back unchanged.
 */
double snapToGrid(double value, double step);
