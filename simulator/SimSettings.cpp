/*
 * Builds the table that describes each stored setting and converts values between argument text,
 * whole numbers and JSON. The constructor fills the table once through small builder functions;
 * after that the methods only read it, and the values themselves live in records kept by the
 * caller. find() gives the definition that parse() needs to turn text into a number, and format()
 * turns such a number back into text. toJson() and fromJson() go through the same pair, so a
 * loaded record meets the same range checks as a single argument.
 */
#include "simulator/SimSettings.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace sim
{

namespace
{

constexpr qint64 kNsPerSecond = 1'000'000'000;
constexpr qint64 kUnsigned32Max = 4294967295LL;

// A word's position in its list is the stored value, and the constructor's defaults are positions
// too: 1 in kPolarityTokens is NORM. Reordering a list changes what existing numbers mean.
const QByteArrayList kModeTokens{"NORM", "SING", "BURS", "DCYC"};
const QByteArrayList kExtModeTokens{"DIS", "TRIG", "GAT", "REARM"};
const QByteArrayList kEdgeTokens{"FALL", "RIS"};
const QByteArrayList kLevelTokens{"LOW", "HIGH"};
const QByteArrayList kGateTokens{"DIS", "LOW", "HIGH"};
// "COMP" (complementary) is the instrument's other word for inverted.
const QByteArrayList kPolarityTokens{"INV", "NORM", "COMP"};
// T0 comes first so that position n is channel n; the isSync check in parse() relies on this.
const QByteArrayList kSourceTokens{"T0", "CHA", "CHB", "CHC", "CHD", "CHE", "CHF", "CHG", "CHH"};
const QByteArrayList kClockInTokens{"SYS", "10", "20", "25", "30", "40", "50", "60", "80", "100"};
const QByteArrayList kClockOutTokens{"T0", "10", "20", "25", "30", "40", "50", "60", "80", "100"};

SettingDef count(const char *header, qint64 min, qint64 max, qint64 def)
{
    SettingDef d;
    d.header = header;
    d.kind = ValueKind::Count;
    d.min = min;
    d.max = max;
    d.defaultValue = def;
    return d;
}

SettingDef flag(const char *header, bool def)
{
    SettingDef d = count(header, 0, 1, def ? 1 : 0);
    d.kind = ValueKind::Flag;
    return d;
}

SettingDef token(const char *header, const QByteArrayList &tokens, int def)
{
    SettingDef d = count(header, 0, tokens.size() - 1, def);
    d.kind = ValueKind::Token;
    d.tokens = tokens;
    return d;
}

SettingDef seconds(const char *header, qint64 minNs, qint64 maxNs, qint64 defNs)
{
    SettingDef d = count(header, minNs, maxNs, defNs);
    d.kind = ValueKind::Seconds;
    return d;
}

SettingDef volts(const char *header, qint64 minCv, qint64 maxCv, qint64 defCv)
{
    SettingDef d = count(header, minCv, maxCv, defCv);
    d.kind = ValueKind::Volts;
    return d;
}

// Infinity and NaN are refused here because the callers round the result to an integer, which has
// no meaning for them.
bool parseReal(const QByteArray &text, double *value)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Halves away from zero, like the instrument's own snapping.
qint64 snap(qint64 ns, qint64 step)
{
    // Adding half a step before the integer division rounds to nearest: with step 4, 6 gives 8 / 4
    // * 4 = 8. Working on the magnitude makes -6 give -8.
    const qint64 q = (std::llabs(ns) + step / 2) / step * step;
    return ns < 0 ? -q : q;
}

} // namespace

bool parseFlag(const QByteArray &text, bool *on)
{
    const QByteArray t = text.toUpper();
    if (t == "1" || t == "ON") {
        *on = true;
        return true;
    }
    if (t == "0" || t == "OFF") {
        *on = false;
        return true;
    }
    return false;
}

QByteArray formatNanoseconds(qint64 ns)
{
    // The sign is written separately because the whole seconds of a small negative time are 0 and
    // would lose it.
    const qint64 mag = std::llabs(ns);
    return (ns < 0 ? QByteArray("-") : QByteArray()) + QByteArray::number(mag / kNsPerSecond) +
           '.' + QByteArray::number(mag % kNsPerSecond).rightJustified(9, '0');
}

SettingsTable::SettingsTable(int defaultResolution)
{
    // Any default other than 5 becomes 4, so the stored resolution stays within its own range.
    SettingDef res = count(":PULS0:RES", 4, 5, defaultResolution == 5 ? 5 : 4);
    res.isResolution = true;
    add(res);
    SettingDef per = seconds(":PULS0:PER", 50, 1000 * kNsPerSecond, 1'000'000);
    per.isPeriod = true;
    add(per);
    add(token(":PULS0:MOD", kModeTokens, 0));
    add(count(":PULS0:BCO", 1, kUnsigned32Max, 10));
    add(count(":PULS0:PCO", 1, kUnsigned32Max, 5));
    add(count(":PULS0:OCO", 1, kUnsigned32Max, 5));
    add(count(":PULS0:CCO", 0, 1'000'000, 0));
    add(flag(":SYST:AUT", false));
    add(token(":PULS0:EXT:MODE", kExtModeTokens, 0));
    add(volts(":PULS0:EXT:LEV", 20, 1500, 250));
    add(token(":PULS0:EXT:EDG", kEdgeTokens, 1));
    add(token(":PULS0:EXT:POL", kLevelTokens, 1));
    add(flag(":PULS0:EXTP:STAT", false));
    add(flag(":PULS0:EXTP:AUT", false));
    add(count(":PULS0:EXTP:NCOU", 1, 15, 1));
    add(flag(":PULS0:COUN:STAT", false));
    add(token(":PULS0:COUN:SOUR", kSourceTokens, 0));
    add(flag(":SYST:UPD:AUTO", true));
    add(token(":PULS0:ICL", kClockInTokens, 0));
    add(token(":PULS0:OCL", kClockOutTokens, 0));

    for (int n = 1; n <= kChannels; ++n) {
        const QByteArray p = ":PULS" + QByteArray::number(n);
        // Takes the definition by value and prefixes its header, so ":DEL" for channel 2 is stored
        // as ":PULS2:DEL".
        const auto channel = [&](SettingDef d) {
            d.header = p + d.header;
            d.channel = n;
            add(d);
        };
        channel(flag(":STAT", false));
        channel(seconds(":DEL", -4000 * kNsPerSecond, 4000 * kNsPerSecond, 0));
        channel(seconds(":WIDT", 10, 4000 * kNsPerSecond, 200));
        channel(volts(":OUTP:AMPL", 330, 500, 500));
        channel(token(":CMOD", kModeTokens, 0));
        channel(count(":BCO", 1, 1'000'000, 1));
        channel(count(":PCO", 1, 1'000'000, 1));
        channel(count(":OCO", 1, 1'000'000, 1));
        channel(count(":WCO", 0, 1'000'000, 0));
        SettingDef sync = token(":SYNC", kSourceTokens, 0);
        sync.isSync = true;
        channel(sync);
        channel(token(":POL", kPolarityTokens, 1));
        channel(token(":CGAT", kGateTokens, 0));
        // Out of the box every channel drives its own output letter.
        channel(count(":MUX", 0, 63, n <= 6 ? (1 << (n - 1)) : 0));
    }
}

void SettingsTable::add(SettingDef def)
{
    // The size before the push is the new entry's position, and the header must be read before def
    // is moved from. Positions stay valid while the vector grows, which pointers would not.
    m_index.insert(def.header, int(m_defs.size()));
    m_defs.push_back(std::move(def));
}

// The match is exact, so the caller supplies the header in upper case and without "?"; an unknown
// one gives nullptr.
const SettingDef *SettingsTable::find(const QByteArray &upperHeader) const
{
    const auto it = m_index.constFind(upperHeader);
    return it == m_index.cend() ? nullptr : &m_defs[size_t(*it)];
}

SettingsRecord SettingsTable::defaults() const
{
    SettingsRecord r;
    for (const SettingDef &d : m_defs)
        r.insert(d.header, d.defaultValue);
    return r;
}

// Writes *value only on Ok and stores nothing in the record; that is left to the caller.
ParseResult SettingsTable::parse(const SettingDef &def, const QByteArray &text,
                                 const SettingsRecord &context, qint64 *value) const
{
    if (text.isEmpty())
        return ParseResult::Malformed;
    qint64 v = 0;
    qint64 min = def.min;
    switch (def.kind) {
    case ValueKind::Flag: {
        bool on = false;
        if (!parseFlag(text, &on))
            return ParseResult::Malformed;
        v = on ? 1 : 0;
        break;
    }
    case ValueKind::Token: {
        const qsizetype i = def.tokens.indexOf(text.toUpper());
        if (i < 0)
            return ParseResult::Malformed;
        v = i;
        // Channel 2 may not take CHB, which is position 2.
        if (def.isSync && v == def.channel)
            return ParseResult::OutOfRange;
        break;
    }
    case ValueKind::Count: {
        bool ok = false;
        // A number too large for 64 bits also fails here and so counts as malformed, not out of
        // range.
        v = text.toLongLong(&ok, 10);
        if (!ok)
            return ParseResult::Malformed;
        break;
    }
    case ValueKind::Volts: {
        double d = 0;
        if (!parseReal(text, &d))
            return ParseResult::Malformed;
        // Bounding the size first keeps the product below within what llround() can return.
        if (std::fabs(d) > 1e6)
            return ParseResult::OutOfRange;
        // Rounding comes before the range check, so "3.296" becomes 330 and meets a minimum of
        // 330.
        v = std::llround(d * 100.0);
        break;
    }
    case ValueKind::Seconds: {
        double d = 0;
        if (!parseReal(text, &d))
            return ParseResult::Malformed;
        if (std::fabs(d) > 1e6)
            return ParseResult::OutOfRange;
        v = std::llround(d * 1e9);
        // A context without a resolution, or with one other than 5, is treated as 4 ns.
        const qint64 step = context.value(":PULS0:RES", 4) == 5 ? 5 : 4;
        // The table's 50 ns is not a multiple of 4, so at 4 ns the minimum rises to 52.
        if (def.isPeriod)
            min = step == 4 ? 52 : 50;
        // The time is checked before snapping, so a period of 51 ns at 4 ns resolution is refused
        // although it would snap to 52.
        if (v < min || v > def.max)
            return ParseResult::OutOfRange;
        // The timers count whole clock steps: an off-grid time is taken to
        // the nearest step, as the hardware would.
        v = snap(v, step);
        // Snapping can cross a limit that is off the grid: with a minimum of 9 and step 4, 9 would
        // snap to 8. One step back inside gives 12, still on the grid.
        if (v < min)
            v += step;
        else if (v > def.max)
            v -= step;
        break;
    }
    }
    if (v < min || v > def.max)
        return ParseResult::OutOfRange;
    *value = v;
    return ParseResult::Ok;
}

QByteArray SettingsTable::format(const SettingDef &def, qint64 value)
{
    switch (def.kind) {
    case ValueKind::Seconds:
        return formatNanoseconds(value);
    case ValueKind::Volts: {
        const qint64 mag = std::llabs(value);
        return (value < 0 ? QByteArray("-") : QByteArray()) + QByteArray::number(mag / 100) + '.' +
               QByteArray::number(mag % 100).rightJustified(2, '0');
    }
    case ValueKind::Token:
        // value() gives an empty text for a position outside the list instead of failing.
        return def.tokens.value(int(value));
    case ValueKind::Flag:
    case ValueKind::Count:
        break;
    }
    return QByteArray::number(value);
}

// Walks the table, not the record: a setting absent from the record is written with its default,
// and a record key unknown to the table is left out.
QJsonObject SettingsTable::toJson(const SettingsRecord &record) const
{
    QJsonObject o;
    for (const SettingDef &d : m_defs)
        o.insert(QString::fromLatin1(d.header),
                 QString::fromLatin1(format(d, record.value(d.header, d.defaultValue))));
    return o;
}

SettingsRecord SettingsTable::fromJson(const QJsonObject &object) const
{
    SettingsRecord r = defaults();
    // Table order puts the resolution first, so the period is checked
    // against the resolution of the same record.
    for (const SettingDef &d : m_defs) {
        const QJsonValue v = object.value(QString::fromLatin1(d.header));
        // A missing key and a bare JSON number both end here and keep the default, since toJson()
        // writes each value as a string.
        if (!v.isString())
            continue;
        qint64 value = 0;
        // Passing r as context means the times are snapped to the resolution loaded just before,
        // or to the default one if the object has none.
        if (parse(d, v.toString().toLatin1(), r, &value) == ParseResult::Ok)
            r.insert(d.header, value);
    }
    return r;
}

} // namespace sim
