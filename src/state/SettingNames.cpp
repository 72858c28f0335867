/*
 * Turns settings and their raw text into what people read: names, units, numbers and formatted
 * values. Two tables, indexed by a key's command, give each setting its name and kind, and the
 * kind decides how its text is parsed and shown. Text that does not fit its kind is shown as it
 * came, without outer blanks, rather than dropped. Header-based calls first look up the key with
 * settingOfHeader.
 */
#include "state/SettingNames.h"

#include "protocol/CommandSet.h"

#include <cmath>

namespace state
{

namespace
{

struct NameRow {
    const char *name;
    ValueKind kind;
};

// In the order of SystemCmd.
constexpr NameRow kSystemNames[] = {
    {"Resolution", ValueKind::Nanoseconds},
    {"Period Counter", ValueKind::Switch},
    {"Period Counter Auto", ValueKind::Switch},
    {"Periods To Average", ValueKind::Count},
    {"Shot Counter", ValueKind::Switch},
    {"Shot Counter Source", ValueKind::Word},
    {"Automatic Update", ValueKind::Switch},
    {"Duty Cycle Count", ValueKind::Count},
    {"T0 Period", ValueKind::Seconds},
    {"T0 Burst Count", ValueKind::Count},
    {"T0 Mode", ValueKind::Word},
    {"T0 On Count", ValueKind::Count},
    {"T0 Off Count", ValueKind::Count},
    {"External Mode", ValueKind::Word},
    {"Trigger Threshold", ValueKind::Volts},
    {"Trigger Edge", ValueKind::Word},
    {"Gate Polarity", ValueKind::Word},
    {"Auto Start", ValueKind::Switch},
    {"Clock Input", ValueKind::Word},
    {"Clock Output", ValueKind::Word},
};

// In the order of ChannelCmd; the name follows "Ch A ".
constexpr NameRow kChannelNames[] = {
    {"Enabled", ValueKind::Switch},   {"Delay", ValueKind::Seconds},
    {"Width", ValueKind::Seconds},    {"Amplitude", ValueKind::Volts},
    {"Mode", ValueKind::Word},        {"Burst Count", ValueKind::Count},
    {"On Count", ValueKind::Count},   {"Off Count", ValueKind::Count},
    {"Sync Source", ValueKind::Word}, {"Polarity", ValueKind::Word},
    {"Wait Count", ValueKind::Count}, {"Gate Mode", ValueKind::Word},
    {"Outputs", ValueKind::Mask},
};
// Only the lengths are checked. Two rows in the wrong order would still compile and give settings
// each other's name and kind.
static_assert(std::size(kSystemNames) == kSystemReadBack.size());
static_assert(std::size(kChannelNames) == kChannelReadBack.size());

// The command is used as an index without a check, so the key must be one of the record's
// settings.
const NameRow &row(SettingKey key)
{
    return key.isSystem() ? kSystemNames[key.command] : kChannelNames[key.command];
}

TokenSet tokensOf(SettingKey key)
{
    return key.isSystem() ? commandInfo(key.systemCmd()).tokens
                          : commandInfo(key.channelCmd()).tokens;
}

QString numberText(double value, int digits)
{
    // The 'g' format drops trailing zeros and turns to an exponent once the number needs more
    // digits than given.
    QString text = QString::number(value, 'g', digits);
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

} // namespace

ValueKind valueKind(SettingKey key)
{
    return row(key).kind;
}

QString settingName(SettingKey key)
{
    const QString name = QString::fromLatin1(row(key).name);
    if (key.isSystem())
        return name;
    // Channels 1 to 6 become A to F: channel 3 with the row "Delay" reads "Ch C Delay".
    return QStringLiteral("Ch %1 %2").arg(QChar(u'A' + key.channel - 1)).arg(name);
}

QString unitOf(SettingKey key)
{
    switch (valueKind(key)) {
    case ValueKind::Seconds:
        return QStringLiteral("s");
    case ValueKind::Volts:
        return QStringLiteral("V");
    case ValueKind::Nanoseconds:
        return QStringLiteral("ns");
    case ValueKind::Count:
    case ValueKind::Mask:
        return QStringLiteral("count");
    case ValueKind::Switch:
    case ValueKind::Word:
        return QStringLiteral("word");
    }
    return {};
}

std::optional<double> valueNumber(SettingKey key, const QString &text)
{
    const QString t = text.trimmed();
    const ValueKind kind = valueKind(key);
    // A switch that says neither ON nor OFF goes on to the number parsing, so "1" and "0" work as
    // well.
    if (kind == ValueKind::Switch) {
        if (t.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0)
            return 1.0;
        if (t.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0)
            return 0.0;
    }
    // A word is its own value ("BURS"); only the other kinds are numbers.
    if (kind == ValueKind::Word)
        return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString secondsText(double seconds)
{
    struct Prefix {
        double scale;
        const char16_t *unit;
    };
    static constexpr Prefix kPrefixes[] = {
        {1.0, u"s"}, {1e-3, u"ms"}, {1e-6, u"µs"}, {1e-9, u"ns"}, {1e-12, u"ps"}};
    const double size = std::fabs(seconds);
    // Zero never reaches 1.0 in any unit and would otherwise end up as "0 ps".
    if (size == 0)
        return QStringLiteral("0 s");
    for (const Prefix &p : kPrefixes) {
        // Rounded first, so 999.9999999 ns reads as 1 µs, not 1000 ns.
        const double scaled = numberText(size / p.scale, 9).toDouble();
        // The first unit that gives at least 1 wins: 2.5e-7 s is 0.25 µs, so it becomes "250 ns".
        // Picoseconds take whatever is left, as in "0.5 ps". The size picks the unit, while the
        // text keeps the sign.
        if (scaled >= 1.0 || p.scale == 1e-12)
            return numberText(seconds / p.scale, 9) + u' ' + QString::fromUtf16(p.unit);
    }
    return {};
}

QString shownValue(SettingKey key, const QString &text)
{
    if (valueKind(key) == ValueKind::Word) {
        // The word is put in upper case to match the token list; one that is not in the list is
        // shown as it came.
        const std::optional<int> item = tokenIndex(tokensOf(key), text.trimmed().toUpper());
        return item ? tokenCaptions(tokensOf(key)).at(*item) : text.trimmed();
    }
    const std::optional<double> number = valueNumber(key, text);
    if (!number)
        return text.trimmed();
    switch (valueKind(key)) {
    case ValueKind::Seconds:
        return secondsText(*number);
    case ValueKind::Volts:
        return numberText(*number, 6) + QStringLiteral(" V");
    case ValueKind::Nanoseconds:
        return numberText(*number, 6) + QStringLiteral(" ns");
    case ValueKind::Count:
        // 15 digits keep large counts whole: 1000000 would read "1e+06" with the 6 used for volts.
        return numberText(*number, 15);
    case ValueKind::Switch:
        return *number != 0 ? QStringLiteral("On") : QStringLiteral("Off");
    case ValueKind::Word:
        break;
    case ValueKind::Mask: {
        const int mask = int(*number);
        // 63 is all six bits set. A fraction fails the first test: 2.5 is cut to 2, which differs,
        // and the raw text is shown.
        if (mask != *number || mask < 0 || mask > 63)
            return text.trimmed();
        QStringList outputs;
        // Bit 0 is output A: a mask of 5 has bits 0 and 2 and reads "A+C", and 0 reads "none".
        for (int bit = 0; bit < 6; ++bit)
            if (mask & (1 << bit))
                outputs.append(QChar(u'A' + bit));
        return outputs.isEmpty() ? QStringLiteral("none") : outputs.join(u'+');
    }
    }
    return text.trimmed();
}

QString readableHeader(QStringView header)
{
    if (const std::optional<SettingKey> key = settingOfHeader(header))
        return settingName(*key);
    // A header of no known setting is passed on unchanged, so any line can be given here.
    return header.toString();
}

QString readableValue(QStringView header, const QString &text)
{
    if (const std::optional<SettingKey> key = settingOfHeader(header))
        return shownValue(*key, text);
    // Without a key there is no kind to format by, so the text is returned untouched, blanks
    // included.
    return text;
}

} // namespace state
