#pragma once

// Why the panel refused or corrected a typed or stepped time, in words the
// status line shows for a few seconds.

#include <QString>

/// A time in the unit that reads best: "150 ns", "1.604 µs", "2.5 ms", "1 s"
/// (whole nanoseconds, trailing zeros dropped).
QString readableTime(double seconds);

/**
 * "150 ns is not a multiple of 4 ns — kept 100 ns" (kept: the value put back)
 * or "107 ns is not a multiple of 4 ns — set 108 ns" (snapped). Without a
 * resolution step (none chosen yet) the step part reads "the timing grid".
 */
QString offGridNotice(double value, double step, double result, bool kept);
