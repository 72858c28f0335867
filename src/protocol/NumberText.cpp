/*
 * Turns doubles into decimal text and into 32-bit counts, whatever the locale. formatFixed and
 * formatGeneral split the magnitude into digits and an exponent with decompose, then place the
 * point by editing the digit string, so no further binary arithmetic can disturb the result. The
 * seconds and volts forms are formatFixed with a set number of decimals. The count forms round and
 * clamp to an integer before printing. Sign, zero and non-finite values are handled before
 * decompose, which needs a finite, positive magnitude.
 */
#include "protocol/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace
{

// Decimal significand and exponent of a finite, non-zero value: value equals
// 0.d1d2d3... * 10^(exponent + 1), i.e. d1.d2d3... * 10^exponent.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// precision < 0 asks for the shortest form that reads back to the same double.
Decimal decompose(double magnitude, int precision)
{
    // Ample for the shortest form and for the 15 digits formatGeneral asks for; res.ec is not
    // looked at, so a much larger precision needs a larger buffer.
    char buf[64];
    const auto res = precision < 0 ? std::to_chars(buf, buf + sizeof buf, magnitude,
                                                   std::chars_format::scientific)
                                   : std::to_chars(buf, buf + sizeof buf, magnitude,
                                                   std::chars_format::scientific, precision);
    const std::string text(buf, res.ptr);
    const auto e = text.find('e');
    Decimal d;
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.')
            d.digits.push_back(text[i]);
    }
    // stoi takes the sign and the leading zero: "2.5e-07" gives digits "25" and exponent -7.
    d.exponent = std::stoi(text.substr(e + 1));
    // A given precision pads with zeros ("1.00000000000000e+00"); the last digit stays, so digits
    // is never empty.
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Adds one to a string of decimal digits.
void incrementDigits(std::string &digits)
{
    // The carry runs leftwards through nines: "199" becomes "200", while "999" becomes "000" and
    // gets a new leading 1 below.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

} // namespace

QString formatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        value = 0.0;
    decimals = std::max(decimals, 0);

    // units = |value| * 10^decimals as a digit string, rounded half away from zero.
    std::string units = "0";
    if (value != 0.0) {
        const Decimal d = decompose(std::fabs(value), -1);
        // How many leading digits lie before the cut. For 1.0000000005 with nine decimals the
        // digits are "10000000005" and keep is 10, so the last 5 decides the rounding. A negative
        // keep means less than a tenth of the last place, which stays "0".
        const long keep = long(d.exponent) + decimals + 1;
        if (keep >= 0) {
            units = d.digits.substr(0, std::size_t(keep));
            // Pads a value with fewer digits than asked for: 2.5 with two decimals goes from "25"
            // to "250".
            units.resize(std::size_t(keep), '0');
            const bool roundUp =
                std::size_t(keep) < d.digits.size() && d.digits[std::size_t(keep)] >= '5';
            // With keep 0 the first digit alone decides: 0.005 with two decimals starts from "0"
            // and rounds up to "1", that is 0.01.
            if (units.empty())
                units = "0";
            if (roundUp)
                incrementDigits(units);
            const auto first = units.find_first_not_of('0');
            units = first == std::string::npos ? "0" : units.substr(first);
        }
    }

    // Tested after rounding, so -0.001 with two decimals is "0.00" without a minus.
    const bool negative = value < 0.0 && units != "0";
    // Leaves a digit before the point: "1" with two decimals becomes "001", then "0.01".
    if (units.size() < std::size_t(decimals) + 1)
        units.insert(0, std::size_t(decimals) + 1 - units.size(), '0');
    if (decimals > 0)
        units.insert(units.size() - std::size_t(decimals), 1, '.');
    if (negative)
        units.insert(0, 1, '-');
    return QString::fromLatin1(units.data(), qsizetype(units.size()));
}

QString formatSeconds(double seconds)
{
    return formatFixed(seconds, 9);
}

QString formatVolts(double volts)
{
    return formatFixed(volts, 2);
}

qint32 roundCount(double value)
{
    // NaN would pass through clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(value))
        return 0;
    // nearbyint uses the default rounding mode, which rounds halves to even.
    const double r = std::nearbyint(value);
    constexpr double lo = std::numeric_limits<qint32>::min();
    constexpr double hi = std::numeric_limits<qint32>::max();
    // Clamped while still a double, which holds both limits exactly; converting an out-of-range
    // double is undefined.
    return qint32(std::clamp(r, lo, hi));
}

quint32 roundUnsignedCount(double value)
{
    if (std::isnan(value))
        return 0;
    const double r = std::nearbyint(value);
    constexpr double hi = std::numeric_limits<quint32>::max();
    return quint32(std::clamp(r, 0.0, hi));
}

QString formatCount(double value)
{
    return QString::number(roundCount(value));
}

QString formatUnsignedCount(double value)
{
    return QString::number(roundUnsignedCount(value));
}

QString formatGeneral(double value)
{
    // Negative zero compares equal to 0.0 too, so "-0" is never written.
    if (!std::isfinite(value) || value == 0.0)
        return QStringLiteral("0");

    const Decimal d = decompose(std::fabs(value), 14); // 15 significant digits
    std::string out = value < 0.0 ? "-" : "";
    // Taken after rounding to 15 digits: 999999999999999.9 has already become 1 with exponent 15,
    // and so is written "1E15".
    const int e = d.exponent;
    if (e >= -5 && e <= 14) {
        if (e >= 0) {
            // 1500 has digits "15" and exponent 3, padded to "1500"; 12.5 has "125" and exponent
            // 1, split into "12" and ".5".
            std::string intPart = d.digits.substr(0, std::min(d.digits.size(), std::size_t(e) + 1));
            intPart.resize(std::size_t(e) + 1, '0');
            out += intPart;
            if (d.digits.size() > std::size_t(e) + 1)
                out += "." + d.digits.substr(std::size_t(e) + 1);
        } else {
            // The exponent gives the zeros after the point: 0.001 has exponent -3, hence two zeros
            // and then "1".
            out += "0." + std::string(std::size_t(-e - 1), '0') + d.digits;
        }
    } else {
        out += d.digits.substr(0, 1);
        if (d.digits.size() > 1)
            out += "." + d.digits.substr(1);
        out += "E" + std::to_string(e);
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}
