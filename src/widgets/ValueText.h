#pragma once

// Whole values typed into a spin editor: a number with an optional SI prefix
// and unit ("250n", "1.5 µs", "10m", "1e-6", "3.3V", "1,000,000"), read in
// the editor's own unit. Plain text in, a number or a reason out.
//
//   unit    | accepted after the number                 | examples
//   --------+-------------------------------------------+--------------------------
//   Seconds | [prefix][s], prefix p n u µ μ m k M       | 250n, 250 ns, 1.5us, 10m
//   Volts   | [prefix][V], prefix m k                   | 3.3, 3.3V, 3300 mV
//   Count   | nothing: a whole number, no exponent      | 1000000, 1,000,000
//
// Commas group thousands only (1,000 but never 1,5); the unit letter may be
// in either case, the prefix may not (m is milli, M mega).

#include <QString>

enum class ValueUnit { Seconds, Volts, Count };

struct ParsedValue {
    bool ok = false;
    double value = 0;
    /// The value as the operator wrote it, tidied: "250 ns", "10 ks", "3.3 V".
    QString shown;
    /// Why the text is no value ("“abc” is not a time"); empty when ok.
    QString error;
};

ParsedValue parseValueText(const QString &text, ValueUnit unit);

/// Whether c is a letter a whole value in unit may carry (a prefix, the unit
/// symbol, the exponent's "e"): the digit entry has no use for these, so
/// they begin a whole value. Counts take none.
bool isUnitLetter(QChar c, ValueUnit unit);

/**
 * A value in its unit as it reads best: times as "150 ns", "1.604 µs",
 * "2.5 ms", "4000 s" (whole nanoseconds, trailing zeros dropped), volts with
 * up to two decimals ("3.3 V"), counts as whole numbers.
 */
QString readableValue(double value, ValueUnit unit);

/// "10 ks is above the limit 4000 s", "5 ns is below the limit 10 ns", or
/// empty when value lies within the limits (none when minValue equals
/// maxValue). shown is how the value is named.
QString limitRefusal(const QString &shown, double value, ValueUnit unit, double minValue,
                     double maxValue);

/// "250.5 ns is not a multiple of 1 ns", "3.333 V is not a multiple of
/// 0.01 V", or empty when value has no more decimals than the editor shows.
QString decimalsRefusal(const QString &shown, double value, ValueUnit unit, int decimals);
