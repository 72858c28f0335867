#include "panel/EditNotice.h"

#include "widgets/plussped.h"

#include <cmath>
#include <exception>

namespace
{

struct Unit {
    double scale; // seconds per unit
    const char *name;
};

constexpr Unit kUnits[] = {{1.0, "s"}, {1e-3, "ms"}, {1e-6, "µs"}, {1e-9, "ns"}};

} // namespace

QString readableTime(double seconds)
{
    if (!std::isfinite(seconds))
        return QString::number(seconds) + QStringLiteral(" s");
    const double nanoseconds = std::round(seconds * 1e9);
    const double magnitude = std::fabs(nanoseconds) * 1e-9;
    const Unit *unit = &kUnits[3];
    for (const Unit &u : kUnits) {
        if (magnitude >= u.scale) {
            unit = &u;
            break;
        }
    }
    // Whole nanoseconds: as many decimals as the unit has nanoseconds' digits.
    const int decimals = int(std::lround(std::log10(unit->scale / 1e-9)));
    QString text = QString::number(nanoseconds * 1e-9 / unit->scale, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text + QLatin1Char(' ') + QString::fromUtf8(unit->name);
}

QString offGridNotice(double value, double step, double result, bool kept)
{
    // Without a step there is no grid to name and no value worth naming:
    // what helps is where a step comes from.
    if (!(step > 0))
        return noResolutionNotice();
    return QStringLiteral("%1 is not a multiple of %2 — %3 %4")
        .arg(readableTime(value), readableTime(step),
             kept ? QStringLiteral("kept") : QStringLiteral("set"), readableTime(result));
}

QString noResolutionNotice()
{
    // What to do first: the status line may cut a long text short.
    return QStringLiteral("Pick 4ns or 5ns in System Resolution: no timing resolution is known "
                          "yet");
}

QString limitNotice(double value, double limit)
{
    return QStringLiteral("%1 is %2 the limit %3 — set %3")
        .arg(readableTime(value), value > limit ? QStringLiteral("above") : QStringLiteral("below"),
             readableTime(limit));
}

bool typedValue(QString text, int focusIndex, QChar digit, double &value)
{
    if (DigitValue(digit) < 0 || DigitValue(digit) > 9 || focusIndex < 1 ||
        focusIndex > text.size())
        return false;
    text[focusIndex - 1] = digit;
    // Placeholders right of the typed digit become zeros, as in the editor.
    for (qsizetype i = focusIndex; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char('_'))
            text[i] = QLatin1Char('0');
    QString number;
    for (const QChar c : std::as_const(text))
        if (c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-'))
            number.append(c);
    try {
        value = ParseInBase(number, 10, QLatin1Char('.'));
    } catch (const std::exception &) {
        return false;
    }
    return true;
}
