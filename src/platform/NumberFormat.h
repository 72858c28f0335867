#pragma once

#include <QString>

/**
 * Fixes the process-wide number format whatever the user's locale: "." as the
 * decimal separator and "," for thousands. Sets the default QLocale to C and
 * the C library's LC_NUMERIC to "C" so that printf/strtod agree.
 */
void fixProcessNumberFormat();

/// Decimal digits of value with "," between groups of three ("-1,234,567").
QString groupThousands(qint64 value);
