/*
 * Turns typed text such as "1.5us" into a double, and turns doubles back into short text or a
 * reason for refusal. Parsing runs in one direction: the number is read from the front, what
 * follows is matched as prefix and unit, and the powers of ten are added up before a single
 * conversion to double. The limit and decimals checks work on a value already parsed and return an
 * empty string when they have no objection. Nothing here keeps changeable state between calls, so
 * the functions can be used in any order.
 */
#include "widgets/ValueText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// exponent is a power of ten that is added to a typed one. Letters are compared exactly, which
// keeps "m" (-3) apart from "M" (6).
struct Prefix {
    QChar letter;
    int exponent;
};

// µ (micro sign) and μ (Greek mu) look alike; both are typed.
constexpr Prefix kTimePrefixes[] = {
    {u'p', -12},         {u'n', -9}, {u'u', -6}, {QChar(0x00B5), -6},
    {QChar(0x03BC), -6}, {u'm', -3}, {u'k', 3},  {u'M', 6}};
constexpr Prefix kVoltPrefixes[] = {{u'm', -3}, {u'k', 3}};

// Empty for Count. parseValueText() chops exactly one character for the unit, so a longer symbol
// needs a change there too.
QString unitSymbol(ValueUnit unit)
{
    switch (unit) {
    case ValueUnit::Seconds:
        return QStringLiteral("s");
    case ValueUnit::Volts:
        return QStringLiteral("V");
    case ValueUnit::Count:
        break;
    }
    return {};
}

QString notA(const QString &text, ValueUnit unit)
{
    // Indexed by the enum's value: the order must follow ValueUnit, and a new unit needs an entry
    // here.
    static const char *const kinds[] = {"a time", "a voltage", "a whole number"};
    // Both arguments go into one arg() call, so a "%2" inside the typed text is not replaced.
    return QStringLiteral("“%1” is not %2").arg(text, QLatin1String(kinds[int(unit)]));
}

// The number part: sign, digits with optional thousands commas, a point and
// an exponent. Returns the characters consumed (0: no number), the plain
// number in mantissa and its exponent.
qsizetype readNumber(const QString &t, QString &mantissa, int &exponent, bool &fraction)
{
    qsizetype i = 0;
    mantissa.clear();
    exponent = 0;
    fraction = false;
    // A "+" counts as consumed but is left out of the mantissa.
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        if (t[i] == u'-')
            mantissa += u'-';
        ++i;
    }
    qsizetype digits = 0, group = -1; // digits since the last comma; -1 before one
    while (i < t.size() && (t[i].isDigit() || t[i] == u',')) {
        if (t[i] == u',') {
            // A comma needs one to three digits before the first group and exactly three between
            // commas: ",5", "1000,000" and "1,00,000" all stop here.
            if (digits == 0 || (group >= 0 && group != 3) || (group < 0 && digits > 3))
                return 0;
            group = 0;
        } else {
            mantissa += t[i];
            ++digits;
            if (group >= 0)
                ++group;
        }
        ++i;
    }
    // The last group has no comma after it to check it, so "1,5" is caught here with group at 1.
    if (group >= 0 && group != 3)
        return 0;
    if (i < t.size() && t[i] == u'.') {
        fraction = true;
        mantissa += u'.';
        ++i;
        while (i < t.size() && t[i].isDigit()) {
            mantissa += t[i++];
            ++digits;
        }
    }
    // Digits on either side of the point will do: "5." and ".5" pass, "." and "-" do not.
    if (digits == 0)
        return 0;
    // An exponent only when digits follow: "1e" is no number, and "e" alone
    // is no prefix either.
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        qsizetype j = i + 1;
        QString e;
        if (j < t.size() && (t[j] == u'+' || t[j] == u'-'))
            e += t[j++];
        const qsizetype start = j;
        // Four digits at most keep toInt() and the later prefix sum far from overflow. A fifth
        // digit stays in the text and is then refused as an unknown suffix.
        while (j < t.size() && t[j].isDigit() && j - start < 4)
            e += t[j++];
        if (j == start)
            return 0;
        exponent = e.toInt();
        // Counts as a fraction even for "1e3", which is how Count comes to refuse exponents.
        fraction = true;
        i = j;
    }
    return i;
}

} // namespace

// ok stays false until the last step, so each early return hands back a refusal with value 0 and
// the reason in error.
ParsedValue parseValueText(const QString &text, ValueUnit unit)
{
    ParsedValue result;
    const QString t = text.trimmed();
    QString mantissa;
    int exponent = 0;
    bool fraction = false;
    const qsizetype used = readNumber(t, mantissa, exponent, fraction);
    if (used == 0) {
        result.error = notA(t, unit);
        return result;
    }
    // Blanks are allowed between number and suffix but not inside the suffix: "250 ns" passes,
    // "250 n s" does not.
    const QString rest = t.mid(used).trimmed();
    QString suffix;
    if (unit == ValueUnit::Count) {
        if (!rest.isEmpty() || fraction) {
            result.error = notA(t, unit);
            return result;
        }
    } else {
        const QString symbol = unitSymbol(unit);
        QString r = rest;
        // The unit is optional and goes first, leaving at most a prefix: "ns" becomes "n", "s"
        // becomes empty.
        if (r.endsWith(symbol, Qt::CaseInsensitive))
            r.chop(1);
        if (!r.isEmpty()) {
            bool found = false;
            if (r.size() == 1) {
                const auto scan = [&](const auto &table) {
                    for (const Prefix &p : table)
                        if (p.letter == r[0]) {
                            exponent += p.exponent;
                            found = true;
                        }
                };
                if (unit == ValueUnit::Seconds)
                    scan(kTimePrefixes);
                else
                    scan(kVoltPrefixes);
            }
            if (!found) {
                result.error = notA(t, unit);
                return result;
            }
            // The micro sign is shown as such, whichever way it was typed.
            suffix = r == QLatin1String("u") || r == QChar(0x03BC) ? QString(QChar(0x00B5)) : r;
        }
        suffix += symbol;
    }
    // Adding exponents in the text avoids the rounding of a separate multiplication: "1.5us"
    // becomes "1.5e-6", and "2e3m" becomes "2e0".
    const QString number = mantissa + QStringLiteral("e%1").arg(exponent);
    const QByteArray ascii = number.toLatin1();
    char *end = nullptr;
    const double value = std::strtod(ascii.constData(), &end);
    // The whole string must be used up and the result finite, so "1e999" is refused.
    if (end != ascii.constData() + ascii.size() || !std::isfinite(value)) {
        result.error = notA(t, unit);
        return result;
    }
    result.ok = true;
    result.value = value == 0 ? 0.0 : value; // no "-0"
    // The digits stay as typed, commas included: "+1,000n" is shown as "1,000 ns".
    QString shownNumber = t.left(used);
    if (shownNumber.startsWith(u'+'))
        shownNumber.remove(0, 1);
    result.shown = suffix.isEmpty() ? shownNumber : shownNumber + u' ' + suffix;
    return result;
}

bool isUnitLetter(QChar c, ValueUnit unit)
{
    if (unit == ValueUnit::Count)
        return false;
    // "e" and the unit match in either case; the prefixes below must match exactly.
    if (c == u'e' || c == u'E' || QString(c).compare(unitSymbol(unit), Qt::CaseInsensitive) == 0)
        return true;
    const auto in = [c](const auto &table) {
        return std::any_of(std::begin(table), std::end(table),
                           [c](const Prefix &p) { return p.letter == c; });
    };
    return unit == ValueUnit::Seconds ? in(kTimePrefixes) : in(kVoltPrefixes);
}

QString readableValue(double value, ValueUnit unit)
{
    const auto trimmed = [](QString text) {
        // Zeros are dropped only after a point, so "150" keeps its zero. "-0.00" shrinks to "-0"
        // and is then shown as "0".
        if (text.contains(u'.')) {
            while (text.endsWith(u'0'))
                text.chop(1);
            if (text.endsWith(u'.'))
                text.chop(1);
        }
        return text == QLatin1String("-0") ? QStringLiteral("0") : text;
    };
    if (!std::isfinite(value))
        return QString::number(value) +
               (unit == ValueUnit::Count ? QString() : u' ' + unitSymbol(unit));
    switch (unit) {
    case ValueUnit::Count:
        return QString::number(value, 'f', 0);
    case ValueUnit::Volts:
        return trimmed(QString::number(value, 'f', 2)) + QStringLiteral(" V");
    case ValueUnit::Seconds:
        break;
    }
    struct Scale {
        double seconds;
        const char *name;
        int decimals; // whole nanoseconds
    };
    static const Scale scales[] = {
        {1.0, "s", 9}, {1e-3, "ms", 6}, {1e-6, "µs", 3}, {1e-9, "ns", 0}};
    // Rounding comes before the scale is chosen: 999.6 ns becomes 1000 and reads "1 µs", not "1000
    // ns".
    const double nanoseconds = std::round(value * 1e9);
    const double magnitude = std::fabs(nanoseconds) * 1e-9;
    // Nanoseconds are the fallback when no scale is reached, as for zero, which reads "0 ns".
    const Scale *scale = &scales[3];
    // Relies on the table running from largest to smallest: the first unit not above the magnitude
    // wins.
    for (const Scale &s : scales) {
        if (magnitude >= s.seconds) {
            scale = &s;
            break;
        }
    }
    return trimmed(QString::number(nanoseconds * 1e-9 / scale->seconds, 'f', scale->decimals)) +
           u' ' + QString::fromUtf8(scale->name);
}

QString limitRefusal(const QString &shown, double value, ValueUnit unit, double minValue,
                     double maxValue)
{
    // A value exactly on a limit passes.
    if (minValue != maxValue) {
        if (value > maxValue)
            return QStringLiteral("%1 is above the limit %2")
                .arg(shown, readableValue(maxValue, unit));
        if (value < minValue)
            return QStringLiteral("%1 is below the limit %2")
                .arg(shown, readableValue(minValue, unit));
    }
    return {};
}

QString decimalsRefusal(const QString &shown, double value, ValueUnit unit, int decimals)
{
    // The editor shows so many decimals: anything finer would be cut unseen.
    const double scaled = value * std::pow(10.0, decimals);
    // The margin absorbs binary rounding: with two decimals 3.333 scales to 333.3 and is refused,
    // while 3.3 lands close enough to 330. Above a scaled value of 1e12 the relative part takes
    // over, as doubles grow coarser there.
    if (std::fabs(scaled - std::round(scaled)) > std::max(1e-3, 1e-15 * std::fabs(scaled))) {
        if (unit == ValueUnit::Count || decimals == 0)
            return QStringLiteral("%1 is not a whole number").arg(shown);
        return QStringLiteral("%1 is not a multiple of %2")
            .arg(shown, readableValue(std::pow(10.0, -decimals), unit));
    }
    return {};
}
