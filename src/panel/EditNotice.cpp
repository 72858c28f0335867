#include "panel/EditNotice.h"

#include "widgets/ValueText.h"
#include "widgets/plussped.h"

#include <cmath>
#include <exception>

QString readableTime(double seconds)
{
    return readableValue(seconds, ValueUnit::Seconds);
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
    // The list shows "4ns" from the start, yet nothing is set until a pick.
    return QStringLiteral("Pick 4ns or 5ns in System Resolution, even the 4ns it shows: no timing "
                          "resolution is known yet");
}

QString limitNotice(double value, double limit, ValueUnit unit)
{
    return QStringLiteral("%1 is %2 the limit %3 — set %3")
        .arg(readableValue(value, unit),
             value > limit ? QStringLiteral("above") : QStringLiteral("below"),
             readableValue(limit, unit));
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
