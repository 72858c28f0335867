#pragma once

// Readable names and units of the 98 settings, for every list an operator
// reads (previews, difference lists, the snapshot): "Ch A Delay", "2 µs".
// The header stays the key; these are only its words.

#include "state/InstrumentRecord.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace state
{

/// How a setting's value reads.
enum class ValueKind {
    Seconds,     ///< a time; shown with an SI prefix ("250 ns")
    Volts,       ///< "2.5 V"
    Count,       ///< a whole number
    Switch,      ///< 0/1 or OFF/ON: "Off", "On"
    Word,        ///< a word of a token table: its caption ("Burst")
    Mask,        ///< the outputs a channel drives: "A+C", "none"
    Nanoseconds, ///< the resolution code: 4 means 4 ns
};

ValueKind valueKind(SettingKey key);
/// "Ch A Delay", "T0 Period", "Trigger Threshold".
QString settingName(SettingKey key);
/// "s", "V", "ns", "count", or "word" for word and switch settings.
QString unitOf(SettingKey key);
/// The value as a number in its unit (seconds, volts, counts, 0/1, the
/// mask); none for a word setting (its word is its value) and for a text
/// that does not read as a number.
std::optional<double> valueNumber(SettingKey key, const QString &text);
/// The text the panel shows for a value as the record holds it ("2E-6" of a
/// delay is "2 µs"); a text that does not read is shown as it is.
QString shownValue(SettingKey key, const QString &text);
/// A time in seconds with an SI prefix and up to nine significant digits:
/// 2e-6 is "2 µs", 2.5e-7 "250 ns", 0 "0 s".
QString secondsText(double seconds);

/// A header as a person reads it: the setting's name when the header names
/// one, else the header itself.
QString readableHeader(QStringView header);
/// A value of the setting a header names, as shown; the text itself otherwise.
QString readableValue(QStringView header, const QString &text);

} // namespace state
