#pragma once

#include <QDateTime>
#include <QString>

/**
 * Fixes the process-wide number format whatever the user's locale: "." as the
 * decimal separator and "," for thousands. Sets the default QLocale to C and
 * the C library's LC_NUMERIC to "C" so that printf/strtod agree.
 */
void fixProcessNumberFormat();

/// Decimal digits of value with "," between groups of three ("-1,234,567").
QString groupThousands(qint64 value);

/**
 * "date,time" as the communication log's header and a settings file's date
 * line carry them: the date in the operator's short date format, the time as
 * hh:mm:ss (24-hour, no time zone), the long time format of this program.
 * Stored files and scripts read these lines, so the time keeps this form.
 */
QString dateCommaLongTime(const QDateTime &when);
