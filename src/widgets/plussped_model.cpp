// Value model of the spin editor: number, limits, step, focus digit and text.
// Nothing here draws; the display hooks (repaintNow, schedulePaint,
// applyAutoSize, measureFocus) live in plussped_view.cpp.
#include "widgets/plussped.h"

#include "platform/AppError.h"
#include "widgets/plussped_accessible.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace
{

// Marks an empty place left of the number that the focus has been moved onto. It is drawn as 0,
// and EnterDigit turns those right of a typed digit into real zeros.
constexpr QChar kPlaceholder = u'_';
constexpr double kSameStep = 1e-7;
constexpr double kSmallestStep = 1e-20;
// A safety bound for the power loops: far beyond any double's exponent.
constexpr int kMaxPowerSteps = 1100;

// base^e formed by repeated multiplication or division of 1.0, as the step of a digit place.
double powerOf(int base, int e)
{
    double s = 1.0;
    for (int i = 0; i < e; ++i)
        s *= base;
    for (int i = 0; i > e; --i)
        s /= base;
    return s;
}

// The largest e with base^e <= t (t > 0).
int floorExponent(int base, double t)
{
    int e = 0;
    double p = 1.0;
    if (p <= t) {
        while (p * base <= t && e < kMaxPowerSteps) {
            p *= base;
            ++e;
        }
    } else {
        while (p > t && e > -kMaxPowerSteps) {
            p /= base;
            --e;
        }
    }
    return e;
}

bool readsAsPartOfNumber(QChar c)
{
    if (c.unicode() > 0xFF)
        return false;
    return c == u'+' || c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
           (c >= u'a' && c <= u'z') || c == u'.' || c == ProcessDecimalSeparator();
}

} // namespace

QChar ProcessDecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.at(0);
}

int DigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'Z')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'z')
        return u - u'a' + 10;
    return -1;
}

double ParseInBase(const QString &text, int base, QChar decimalPoint)
{
    if (decimalPoint.isNull())
        decimalPoint = ProcessDecimalSeparator();
    // A lone "-" is not taken as a sign, so it reaches the digit check and throws; an empty text
    // gives 0.
    const bool negative = text.size() >= 2 && text.at(0) == u'-';
    double result = 0;
    double scale = 1;
    bool pointSeen = false;
    for (qsizetype i = negative ? 1 : 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == decimalPoint) {
            if (pointSeen)
                throw AppError(QStringLiteral("Not a valid number"));
            scale = 1.0 / base;
            pointSeen = true;
            continue;
        }
        int d = DigitValue(c);
        if (d < 0 || d >= base)
            throw AppError(QStringLiteral("Not a valid number"));
        // The sign goes onto each digit, so the sum grows away from zero: "-1.5" in base 10 gives
        // -1, then -1 - 5 * 0.1 = -1.5.
        if (negative)
            d = -d;
        if (!pointSeen) {
            result = result * base + d;
        } else {
            result += d * scale;
            scale /= base;
        }
    }
    return result;
}

// Highest digit place the focus may take for a limit x: 100 in base 10 gives 2, its leading digit.
// Anything below the base still gives 1, and a negative x gets one more place for its sign.
int DigitExtent(int base, double x)
{
    const double a = std::fabs(x);
    int k = 0;
    double p = 1.0;
    while (p * base <= a && k < kMaxPowerSteps) {
        p *= base;
        ++k;
    }
    k = std::max(k, 1);
    return x < 0 ? k + 1 : k;
}

QString TPlusSpinEdit::formatValue(double v) const
{
    QString s = QString::number(v, 'f', fDecimals);
    // A value that rounds to zero shows no sign.
    if (s.startsWith(u'-') &&
        !std::any_of(s.cbegin() + 1, s.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; }))
        s.remove(0, 1);
    if (fInternalThousandSep.isNull())
        return s;

    const int g = groupSize();
    const qsizetype point = s.indexOf(u'.');
    QString intPart = point < 0 ? s : s.left(point);
    const QString frac = point < 0 ? QString() : s.mid(point + 1);

    // Decimals are grouped from the point rightwards, the integer part from the point leftwards:
    // with groups of three, 1234567.12345 becomes 1,234,567.123,45.
    QString groupedFrac;
    for (qsizetype i = 0; i < frac.size(); ++i) {
        groupedFrac += frac.at(i);
        if ((i + 1) % g == 0 && i + 1 < frac.size())
            groupedFrac += fInternalThousandSep;
    }

    // The sign is set aside while grouping; counted as a digit place, it would turn -123456 into
    // "-,123,456".
    const bool negative = intPart.startsWith(u'-');
    const QString digits = negative ? intPart.mid(1) : intPart;
    QString groupedInt;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const qsizetype fromRight = digits.size() - i;
        if (i > 0 && fromRight % g == 0)
            groupedInt += fInternalThousandSep;
        groupedInt += digits.at(i);
    }
    if (negative)
        groupedInt.prepend(u'-');
    return point < 0 ? groupedInt : groupedInt + u'.' + groupedFrac;
}

// Rebuilding the text drops the placeholders and can change its length, so LocateFocusDigit has to
// run afterwards or fFocusIndex points at the wrong character.
void TPlusSpinEdit::FormatText()
{
    fText = formatValue(fValue);
}

// Turns the focus exponent into fFocusIndex, a 1-based position in fText, and pads or trims the
// front of the text to suit. "12.345" with three decimals and exponent 0 gives 6 - 0 - 3 - 1 = 2,
// the digit 2.
void TPlusSpinEdit::LocateFocusDigit()
{
    const int len = int(fText.size());
    const int d = fDecimals;
    const int e = fIncExponent;
    const int g = groupSize();
    const bool grouped = !fInternalThousandSep.isNull();

    // Position of the digit of power e, counted from the right end of the text.
    int n = len - e - d;
    if (e >= 0 && d != 0)
        n -= 1;
    // The first line takes off all separators among the decimals; the second gives back those left
    // of a decimal focus, or takes off those between an integer focus and the point.
    if (grouped) {
        n -= (d - 1) / g;
        n += e < 0 ? (-e - 1) / g : -(e / g);
    }

    // With groups of three, "12" and exponent 4 give n = 2 - 4 - 1 = -3, so four characters are
    // put in front: "__,_12", with the focus on the first.
    if (n < 1) {
        // Continue the integer part leftwards, with separators where grouping puts them.
        for (int i = n; i <= 0; ++i) {
            const bool sepHere = grouped && (e + e / g + i + 1) % (g + 1) == 0;
            fText.prepend(sepHere ? fInternalThousandSep : kPlaceholder);
        }
        n = 1;
    }
    // After the focus has moved right, padding left over in front of it is removed. Stopping at n
    // = 1 keeps a placeholder that is itself the focus.
    while (n >= 2 && !fText.isEmpty() &&
           (fText.at(0) == kPlaceholder || (grouped && fText.at(0) == fInternalThousandSep))) {
        fText.remove(0, 1);
        --n;
    }
    fFocusIndex = n;
    measureFocus();
}

void TPlusSpinEdit::setValueWithoutNotice(double newValue)
{
    // Equal limits mean that there are none.
    if (fMinValue != fMaxValue) {
        // !(x >= min) also catches NaN.
        if (!(newValue >= fMinValue))
            newValue = fMinValue;
        else if (newValue > fMaxValue)
            newValue = fMaxValue;
    }
    if (newValue == fValue)
        return;
    fValue = newValue;
    FormatText();
    LocateFocusDigit();
    if (DisplayFieldsInitialized)
        repaintNow();
    notifySpinValueChanged(this);
}

void TPlusSpinEdit::setValue(double newValue)
{
    const double old = fValue;
    setValueWithoutNotice(newValue);
    if (fValue == old)
        return;
    // While spinning without fTrackSpin the notice is held back: fModified remembers it, and
    // EndSpin sends a single OnChange for the whole spin.
    if (!fSpinning || fTrackSpin) {
        Change();
        fModified = false;
    } else {
        fModified = true;
    }
}

void TPlusSpinEdit::Change()
{
    emit OnChange(this);
}

void TPlusSpinEdit::setIncrement(double x)
{
    // Kept even when the step counts as unchanged, because SetIncExponent uses it as the smallest
    // step it may set.
    fSavedIncrement = x;
    const double a = std::fabs(x);
    if (std::fabs((a - fIncrement) / fIncrement) < kSameStep)
        return;
    // 1.0001 keeps a step like 0.01, stored a hair below the power, on its own digit.
    const int e = a > kSmallestStep ? floorExponent(fBase, 1.0001 * a) : -fDecimals - 1;
    fIncExponent = e;
    LocateFocusDigit();
    if (DisplayFieldsInitialized)
        repaintNow();
    fIncrement = a;
    emit OnSetIncrement(this);
}

// Moves the focus to a digit place, from the last decimal up to the widest place of the two
// limits, and makes that place's power the step. A larger increment set by the caller wins: with 4
// saved, the units digit steps by 4 and the tens digit by 10.
void TPlusSpinEdit::SetIncExponent(int e)
{
    e = std::max(e, -fDecimals);
    if (fMinValue != fMaxValue)
        e = std::min(e, std::max(DigitExtent(fBase, fMinValue), DigitExtent(fBase, fMaxValue)));
    const double s = powerOf(fBase, e);
    if (e == fIncExponent && std::fabs((s - fIncrement) / fIncrement) <= kSameStep)
        return;
    fIncrement = std::max(s, fSavedIncrement);
    fIncExponent = e;
    emit OnSetIncrement(this);
    LocateFocusDigit();
    if (DisplayFieldsInitialized)
        repaintNow();
}

void TPlusSpinEdit::StepUp()
{
    if (fEnabled)
        setValue(fValue + fIncrement);
}

void TPlusSpinEdit::StepDown()
{
    if (fEnabled)
        setValue(fValue - fIncrement);
}

void TPlusSpinEdit::EnterDigit(QChar c)
{
    if (!fEnabled || !fEditorEnabled)
        return;
    const int digit = DigitValue(c);
    if (digit < 0 || digit >= fBase)
        return;
    if (fFocusIndex < 1 || fFocusIndex > fText.size())
        return; // the focus lies outside the text (decimals cut below it)

    // Works on a copy: typing 5 at the front of "__12" gives "5_12", then "5012". Separators must
    // go before parsing, which would throw on them.
    QString t = fText;
    t[fFocusIndex - 1] = c;
    for (qsizetype i = fFocusIndex; i < t.size(); ++i)
        if (t.at(i) == kPlaceholder)
            t[i] = u'0';
    if (!fInternalThousandSep.isNull())
        t.remove(fInternalThousandSep);
    // The text always carries "." as its point, whatever the process's format.
    const double x = ParseInBase(t, fBase, u'.');

    // The focus moves on before the value is set, so a listener to OnChange already sees the new
    // digit place. It moves even if the typed digit leaves the value as it was.
    if (fIncExponent > -fDecimals)
        SetIncExponent(fIncExponent - 1);
    setValue(x);
}

// Zeros every digit right of the focus without rounding and keeps the focus digit: 12.345 focused
// on the tenths becomes 12.300, and 1299 focused on the hundreds becomes 1200.
void TPlusSpinEdit::RightZero()
{
    // Twelve significant digits first, then the fixed decimals (digits past the
    // precision read as 0).
    double rounded = fValue;
    // From 1e12 upwards, twelve significant digits would no longer cover the integer part, so such
    // values are left as they are.
    if (std::isfinite(fValue) && std::fabs(fValue) < 1e12)
        rounded = QString::number(fValue, 'g', 12).toDouble();
    QString s = QString::number(rounded, 'f', fDecimals);
    const int len = int(s.size());

    if (fIncExponent < 0) {
        // A focus below the last decimal gives a negative count, which the clamp turns into
        // nothing to zero.
        const int k = std::clamp(fIncExponent + fDecimals, 0, len);
        for (int i = len - k; i < len; ++i)
            s[i] = u'0';
    } else {
        if (fDecimals != 0)
            s.chop(fDecimals + 1);
        const int k = std::min<int>(fIncExponent, int(s.size()));
        for (int i = int(s.size()) - k; i < s.size(); ++i)
            s[i] = u'0';
    }
    bool ok = false;
    const double x = s.toDouble(&ok);
    if (ok)
        setValue(x);
}

void TPlusSpinEdit::setMinValue(double limit)
{
    if (limit == fMinValue)
        return;
    fMinValue = limit;
    // Setting the value again applies the new limit at once, against the other limit as it stands,
    // and emits OnChange if the value moves. So the order of the two setters can matter when a
    // range is replaced.
    setValue(fValue);
    if (fAutoSize)
        applyAutoSize();
}

void TPlusSpinEdit::setMaxValue(double limit)
{
    if (limit == fMaxValue)
        return;
    fMaxValue = limit;
    setValue(fValue);
    if (fAutoSize)
        applyAutoSize();
}

void TPlusSpinEdit::setDecimals(int decimals)
{
    // Only the text changes; fValue keeps its full precision. With fewer decimals the focus may
    // end up beyond the text, where EnterDigit ignores digits.
    fDecimals = std::clamp(decimals, 0, 18);
    FormatText();
    LocateFocusDigit();
    if (fAutoSize)
        applyAutoSize();
    schedulePaint();
}

void TPlusSpinEdit::setBase(TBaseType base)
{
    base = std::clamp<TBaseType>(base, 2, 20);
    if (base == fBase)
        return;
    fBase = base;
    // The exponent stays but its power does not: exponent 1 means a step of 10 in base 10 and 16
    // in base 16.
    SetIncExponent(fIncExponent);
    FormatText();
    if (fAutoSize)
        applyAutoSize();
    else
        LocateFocusDigit();
    repaintNow();
}

// EnterDigit strips each occurrence of the shown separator from the text, so it must never be a
// character that a number can contain. A null character turns grouping off.
void TPlusSpinEdit::setThousandSeparator(QChar c)
{
    if (c == fThousandSep)
        return;
    fThousandSep = c;
    // A separator that could be read as part of a number is shown as a blank.
    fInternalThousandSep = c.isNull() ? QChar() : readsAsPartOfNumber(c) ? QChar(u' ') : c;
    FormatText();
    LocateFocusDigit();
    repaintNow();
}

qint64 TPlusSpinEdit::intValue() const
{
    // nearbyint rounds halves to even in the default rounding mode.
    const double r = std::nearbyint(fValue);
    // NaN would pass through the clamp, and converting it to an integer is undefined. The bounds
    // lie just inside the qint64 range for the same reason.
    if (std::isnan(r))
        return 0;
    return qint64(std::clamp(r, -9.2e18, 9.2e18));
}

void TPlusSpinEdit::setIntValue(qint64 v)
{
    // A double holds integers exactly only up to 2^53; larger ones may be rounded to a neighbour.
    setValue(double(v));
}
