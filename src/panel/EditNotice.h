#pragma once

// Why the panel refused or corrected a typed or stepped time, in words the
// status line shows for a few seconds.

#include "widgets/ValueText.h"

#include <QString>

/// A time in the unit that reads best: "150 ns", "1.604 µs", "2.5 ms", "1 s"
/// (whole nanoseconds, trailing zeros dropped).
QString readableTime(double seconds);

/**
 * "150 ns is not a multiple of 4 ns — kept 100 ns" (kept: the value put back)
 * or "107 ns is not a multiple of 4 ns — set 108 ns" (snapped). Without a
 * resolution step (none known yet) it is noResolutionNotice().
 */
QString offGridNotice(double value, double step, double result, bool kept);

/// Why no time is accepted before a resolution is known, and what to do.
QString noResolutionNotice();

/// "4000.5 s is above the limit 4000 s — set 4000 s", "5 ns is below the
/// limit 10 ns — set 10 ns", "5000000 is above the limit 4000000000 — ...":
/// a typed value the editor limited.
QString limitNotice(double value, double limit, ValueUnit unit = ValueUnit::Seconds);

/**
 * The value a digit typed into text (as a spin editor shows it, focus digit
 * at 1-based focusIndex, "_" placeholders, group separators) would give, read
 * with "." as its point; false when it reads as no number.
 */
bool typedValue(QString text, int focusIndex, QChar digit, double &value);
