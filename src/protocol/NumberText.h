#pragma once

#include <QString>
#include <QtGlobal>

/**
 * Text forms of the numbers the instrument hears. Every form uses "." as the
 * decimal point and never groups thousands, whatever the locale.
 */

/// value with exactly `decimals` decimals ("0.000000000" for nine), at least one
/// integer digit, a minus sign only when the rounded value is not zero. Rounds
/// the shortest decimal form of value half away from zero, so 1.0000000005 gives
/// "1.000000001". NaN and infinities are written as zero.
QString formatFixed(double value, int decimals);

/// Seconds as sent in a setting: nine decimals (-2.5 µs is "-0.000002500").
QString formatSeconds(double seconds);

/// Volts as sent in a setting: two decimals (2.5 V is "2.50").
QString formatVolts(double volts);

/// value rounded to the nearest integer, halves to the even neighbour
/// (2.5 gives 2, 3.5 gives 4), clamped to the signed 32-bit range.
qint32 roundCount(double value);

/// As roundCount, clamped to 0 .. 4294967295 instead.
quint32 roundUnsignedCount(double value);

/// A count argument: roundCount in decimal.
QString formatCount(double value);

/// An unsigned count argument: roundUnsignedCount in decimal (4000000000 stays
/// 4000000000).
QString formatUnsignedCount(double value);

/**
 * The general number form of the settings image: the shortest text with up to
 * 15 significant digits; zero is "0"; plain notation when the magnitude is at
 * least 0.00001 and has at most 15 integer digits, otherwise digits, "E", an
 * optional "-" and the exponent without leading zeros (250 ns is "2.5E-7",
 * 1 ms is "0.001", 1e15 is "1E15"). NaN and infinities are written as "0".
 */
QString formatGeneral(double value);
