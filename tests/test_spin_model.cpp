// Value model of the spin editor, driven without showing the widget.
#include "platform/AppError.h"
#include "widgets/plussped.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace
{

// An editor with the given layout of digits and no range unless one is given.
struct Editor {
    TPlusSpinEdit w;
    // Counts OnChange from the end of the constructor on. Tests compare it before and after a call
    // to tell a real change from a write that left the value alone.
    int changes = 0;
    int incrementEvents = 0;

    Editor(int decimals, QChar sep, double minValue = 0, double maxValue = 0)
    {
        w.setDecimals(decimals);
        w.setMaxValue(maxValue);
        w.setMinValue(minValue);
        w.setThousandSeparator(sep);
        // Connected after the layout and limits are written, so a change of value caused by those
        // setters is not counted. Both handlers capture this, which ties them to the Editor's
        // address; the QObject member already rules out copying it.
        QObject::connect(&w, &TPlusSpinEdit::OnChange, [this](TPlusSpinEdit *) { ++changes; });
        QObject::connect(&w, &TPlusSpinEdit::OnSetIncrement,
                         [this](TPlusSpinEdit *) { ++incrementEvents; });
    }
};

constexpr QChar kComma = u',';
// A default QChar is the null character, which the editor takes as no grouping at all: 5 with two
// decimals reads "5.00".
const QChar kNone;

} // namespace

TEST(SpinModel, Defaults)
{
    TPlusSpinEdit w;
    EXPECT_EQ(w.text(), "0.00");
    EXPECT_EQ(w.decimals(), 2);
    EXPECT_EQ(w.base(), 10);
    EXPECT_EQ(w.increment(), 1.0);
    EXPECT_EQ(w.incExponent(), 0);
    EXPECT_TRUE(w.trackSpin());
    EXPECT_TRUE(w.editorEnabled());
    EXPECT_TRUE(w.autoSize());
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(w.borderStyle(), TBorderStyle::bsSingle);
    EXPECT_TRUE(w.thousandSeparator().isNull());
    EXPECT_EQ(w.focusPolicy(), Qt::StrongFocus);
    // Just the parity of the height is fixed: another odd height would pass too.
    EXPECT_EQ(w.height() % 2, 1);
}

// The separator is the one asked for, and the text may show another character in its place.
struct FormatCase {
    double value;
    int decimals;
    QChar sep;
    const char *text;
};

// Grouping runs outwards from the decimal point in both directions. So 0.5 with four decimals
// becomes "0.500,0", with the short group at the far right, while 12345.5 has its short group at
// the left.
TEST(SpinModel, FormatText)
{
    const FormatCase cases[] = {
        {1000, 9, kComma, "1,000.000,000,000"},
        {0.0000002, 9, kComma, "0.000,000,200"},
        {-500, 9, kComma, "-500.000,000,000"},
        {1000000, 0, kComma, "1,000,000"},
        {12345.5, 2, kComma, "12,345.50"},
        {5, 2, kNone, "5.00"},
        {-1000, 0, kComma, "-1,000"},
        {-123456.789, 3, kComma, "-123,456.789"},
        {-0.25, 2, kComma, "-0.25"},
        {0.5, 4, kComma, "0.500,0"},
        {4000000000.0, 0, kComma, "4,000,000,000"},
        // binary noise of a computed 1e-7 and a negative zero must not show
        {0.1 * 1e-6, 9, kComma, "0.000,000,100"},
        {-1e-12, 9, kComma, "0.000,000,000"},
        {2.675, 2, kNone, "2.67"}, // 2.675 is stored a hair below
        // a separator that reads as part of a number is shown as a blank
        {1234567, 0, u'.', "1 234 567"},
        {1234567, 0, u'-', "1 234 567"},
        {1234567, 0, u'x', "1 234 567"},
        {1234567, 0, u'\'', "1'234'567"},
    };
    for (const FormatCase &c : cases) {
        // A fresh editor for each case, with both limits at 0, which stands for no range.
        // Otherwise the negative values and 4,000,000,000 would need limits of their own.
        Editor e(c.decimals, c.sep);
        e.w.setValue(c.value);
        EXPECT_EQ(e.w.text(), c.text) << c.value << " decimals " << c.decimals;
    }
}

TEST(SpinModel, ParseInBase)
{
    // Empty text reads as zero and is no error, unlike a lone minus sign below.
    EXPECT_EQ(ParseInBase("", 10, u'.'), 0);
    EXPECT_EQ(ParseInBase("-12.5", 10, u'.'), -12.5);
    EXPECT_EQ(ParseInBase("0012", 10, u'.'), 12);
    EXPECT_EQ(ParseInBase("fF", 16, u'.'), 255);
    // Places right of the point count as negative powers of the base: 101.1 in base 2 is 4 + 1 +
    // 0.5. The result has an exact double, so it can be compared without a tolerance.
    EXPECT_EQ(ParseInBase("101.1", 2, u'.'), 5.5);
    for (const char *bad : {"-", "1.2.3", "12a", "2", "1 0", "_5", "5-"}) {
        // "2" is a good number in base 10 and bad just in base 2, whose highest digit is 1. The
        // other texts are bad in base 10 already.
        const int base = QString(bad) == "2" ? 2 : 10;
        try {
            ParseInBase(bad, base, u'.');
            // Reached when nothing was thrown. ADD_FAILURE records the failure and lets the loop
            // go on to the remaining texts, where FAIL would leave the test.
            ADD_FAILURE() << bad << " was read";
        } catch (const AppError &e) {
            EXPECT_EQ(e.message(), "Not a valid number");
        }
    }
}

TEST(SpinModel, DigitExtentAndDigitValue)
{
    // The expected number is the power of the leading digit, at least 1, plus one more place for a
    // minus sign. So 999.99 gives 2, both 5 and 1e-8 give 1, and -1000 gives 3 + 1 = 4.
    const std::pair<double, int> cases[] = {{1000, 3}, {999.99, 2}, {5, 1},    {0, 1},
                                            {4e9, 9},  {-1000, 4},  {1e-8, 1}, {-5, 2}};
    for (auto [x, k] : cases)
        EXPECT_EQ(DigitExtent(10, x), k) << x;
    EXPECT_EQ(DigitExtent(2, 8), 3);
    EXPECT_EQ(DigitValue(u'7'), 7);
    // Letters carry on after 9 in either case, so a is 10 and Z is 10 + 25 = 35. Other characters
    // give -1, the placeholder underscore among them.
    EXPECT_EQ(DigitValue(u'a'), 10);
    EXPECT_EQ(DigitValue(u'Z'), 35);
    EXPECT_EQ(DigitValue(u'.'), -1);
    EXPECT_EQ(DigitValue(u'_'), -1);
}

struct FocusCase {
    double value;
    int decimals;
    QChar sep;
    int exponent;
    // Underscores fill the places between the focus digit and the first digit of the value, with
    // separators kept where they would fall: focus 3 on the value 5 needs three of them and a
    // comma.
    const char *text;
    // Counted from 1, not 0. In "12,345.67" exponent -1 is the 6, the eighth character once comma
    // and point are counted.
    int focusIndex;
};

TEST(SpinModel, FocusPlaceholders)
{
    const FocusCase cases[] = {
        {5, 0, kComma, 3, "_,__5", 1},
        {5, 0, kComma, 4, "__,__5", 1},
        {5, 0, kComma, 2, "__5", 1},
        {5, 0, kComma, 0, "5", 1},
        {-5, 2, kNone, 1, "-5.00", 1},                // the minus sign takes the place
        {-500, 9, kComma, 3, "_-500.000,000,000", 1}, // sign where a separator would be
        {1000, 9, kComma, -9, "1,000.000,000,000", 17},
        {1000, 9, kComma, -4, "1,000.000,000,000", 11}, // right of the first separator
        {12345.67, 2, kComma, -1, "12,345.67", 8},
        {12345.67, 2, kComma, 3, "12,345.67", 2},
    };
    for (const FocusCase &c : cases) {
        Editor e(c.decimals, c.sep);
        // The value goes in first, so the padding seen in the text comes from SetIncExponent.
        e.w.setValue(c.value);
        e.w.SetIncExponent(c.exponent);
        EXPECT_EQ(e.w.text(), c.text) << c.value << " e " << c.exponent;
        EXPECT_EQ(e.w.focusIndex(), c.focusIndex) << c.value << " e " << c.exponent;
    }

    // Coming back trims what the focus left behind.
    Editor e(0, kComma);
    e.w.setValue(5);
    e.w.SetIncExponent(3);
    e.w.SetIncExponent(0);
    EXPECT_EQ(e.w.text(), "5");
}

struct DigitCase {
    double value;
    int decimals;
    QChar sep;
    double minValue, maxValue;
    int exponent;
    char16_t typed;
    double expected;
    int exponentAfter;
};

// A typed digit replaces the character at the focus, the text is read back as a number, and the
// focus moves one place right. For the first case "_,__5" becomes "7,__5", which reads as 7005
// with the focus at exponent 2.
TEST(SpinModel, EnterDigit)
{
    const DigitCase cases[] = {
        {5, 0, kComma, 0, 0, 3, u'7', 7005, 2},        // placeholders read as zeros
        {123.45, 2, kNone, 0, 0, 1, u'0', 103.45, 0},  // overtype, focus moves right
        {0, 2, kNone, 0, 0, -2, u'7', 0.07, -2},       // last decimal: focus stays
        {-5, 2, kNone, -1000, 1000, 1, u'3', 35, 0},   // typed over the minus sign
        {0, 9, kComma, -1000, 1000, 3, u'9', 1000, 2}, // above the limit gives the limit
        {1, 9, kComma, -1000, 1000, -9, u'4', 1.000000004, -9},
        {-2.5, 2, kNone, -1000, 1000, -1, u'7', -2.7, -2}, // digits of a negative value
        {5, 2, kNone, 0, 0, 0, u'x', 5, 0},                // not a digit: ignored
        {5, 2, kNone, 0, 0, 0, u'-', 5, 0},
        {5, 2, kNone, 0, 0, 0, u'.', 5, 0},
        {5, 2, kNone, 0, 0, 0, u'\r', 5, 0},
    };
    for (const DigitCase &c : cases) {
        Editor e(c.decimals, c.sep, c.minValue, c.maxValue);
        e.w.setValue(c.value);
        e.w.SetIncExponent(c.exponent);
        e.w.EnterDigit(QChar(c.typed));
        // Results such as 103.45 and -2.7 have no exact double, hence the tolerance. The cast to
        // char makes a failure print the typed character.
        EXPECT_NEAR(e.w.value(), c.expected, 1e-12) << c.value << " typed " << char(c.typed);
        EXPECT_EQ(e.w.incExponent(), c.exponentAfter) << c.value << " typed " << char(c.typed);
    }
}

// With the focus at exponent 3, -500 shows as "_-500.000,000,000". A 7 typed there would give
// "7-500", and a minus sign behind a digit cannot be read. Value, text, focus and event count must
// then all be as they were before the key.
TEST(SpinModel, EnterDigitNotAValidNumberChangesNothing)
{
    Editor e(9, kComma, -1000, 1000);
    e.w.setValue(-500);
    e.w.SetIncExponent(3);
    const QString text = e.w.text();
    // Taken after the setup, because writing -500 has already raised the count.
    const int changes = e.changes;
    try {
        e.w.EnterDigit(u'7');
        FAIL() << "a digit in front of the minus sign was read";
    } catch (const AppError &err) {
        EXPECT_EQ(err.message(), "Not a valid number");
    }
    EXPECT_EQ(e.w.value(), -500);
    EXPECT_EQ(e.w.text(), text);
    EXPECT_EQ(e.w.incExponent(), 3);
    EXPECT_EQ(e.changes, changes);
}

TEST(SpinModel, EnterDigitIgnoredWhenEditingIsOff)
{
    Editor e(2, kNone);
    e.w.setValue(1);
    e.w.setEditorEnabled(false);
    e.w.EnterDigit(u'9');
    EXPECT_EQ(e.w.value(), 1);
    // Turned on again so that the second half tests the disabled widget alone. That state must
    // stop StepUp as well as typing.
    e.w.setEditorEnabled(true);
    e.w.setEnabled(false);
    e.w.EnterDigit(u'9');
    e.w.StepUp();
    EXPECT_EQ(e.w.value(), 1);
}

// Digits right of the focus become zero and the focus digit stays: 12345.67 at exponent 2 gives
// 12300. At exponent 5 the focus lies left of the leading digit, so nothing of the value remains.
TEST(SpinModel, RightZero)
{
    const std::pair<int, double> cases[] = {
        {2, 12300}, {-1, 12345.6}, {0, 12345}, {-2, 12345.67}, {5, 0}};
    for (auto [exponent, expected] : cases) {
        Editor e(2, kComma);
        e.w.setValue(12345.67);
        e.w.SetIncExponent(exponent);
        e.w.RightZero();
        EXPECT_NEAR(e.w.value(), expected, 1e-9) << exponent;
    }
    // Digits are cut towards zero for negative values too: -123.45 at exponent 1 gives -120, where
    // rounding down would give -130.
    Editor neg(2, kNone);
    neg.w.setValue(-123.45);
    neg.w.SetIncExponent(1);
    neg.w.RightZero();
    EXPECT_EQ(neg.w.value(), -120);
}

TEST(SpinModel, LimitsAndChangeEvents)
{
    Editor e(2, kNone); // no range: anything stands
    e.w.setValue(-7e6);
    EXPECT_EQ(e.w.value(), -7e6);
    EXPECT_EQ(e.changes, 1);

    e.w.setMaxValue(100); // range 0..100 brings the value to 0
    EXPECT_EQ(e.w.value(), 0);
    EXPECT_EQ(e.changes, 2);
    e.w.setMinValue(1);
    EXPECT_EQ(e.w.value(), 1);
    EXPECT_EQ(e.changes, 3);
    e.w.setMaxValue(200); // the value stays: no event
    EXPECT_EQ(e.changes, 3);

    e.w.setValue(1); // same value: no event
    EXPECT_EQ(e.changes, 3);
    e.w.setValue(1e9);
    EXPECT_EQ(e.w.value(), 200);
    // NaN compares false with both limits, so a plain clamp by comparison would let it through.
    // The editor must fall back to the lower limit instead.
    e.w.setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(e.w.value(), 1);
    // Two more events than before: 1 to 200, then 200 to 1. Writing the 1 that was already there
    // added none.
    EXPECT_EQ(e.changes, 5);

    e.w.setValueWithoutNotice(50);
    EXPECT_EQ(e.w.value(), 50);
    EXPECT_EQ(e.changes, 5);
}

TEST(SpinModel, SameValueDoesNotRewriteText)
{
    Editor e(0, kComma);
    e.w.setValue(5);
    e.w.SetIncExponent(3);
    // Formatting the value afresh would give "5" and lose the placeholders up to the focus digit,
    // so an equal value has to leave the text untouched.
    e.w.setValue(5);
    EXPECT_EQ(e.w.text(), "_,__5");
}

TEST(SpinModel, HandlerSeesNewStateAndMayWriteAgain)
{
    // The front panel snaps values from inside OnChange.
    Editor e(2, kNone, 0, 100);
    QStringList seen;
    // The text is noted before the nested write, so "7.00" in the list shows that the text was
    // already new when the handler ran. The nested setValue(8) enters this handler again, and the
    // test for 7 ends the recursion there.
    QObject::connect(&e.w, &TPlusSpinEdit::OnChange, [&](TPlusSpinEdit *s) {
        seen << s->text();
        if (s->value() == 7)
            s->setValue(8);
    });
    e.w.setValue(7);
    EXPECT_EQ(seen, QStringList({"7.00", "8.00"}));
    EXPECT_EQ(e.w.value(), 8);
    EXPECT_EQ(e.w.text(), "8.00");
}

// The focus goes to the leading digit of the step while the step keeps its size: 0.05 puts it at
// -2 and still steps by 0.05. A negative step loses its sign. Nine decimals leave room for the
// smallest case, at -9.
TEST(SpinModel, IncrementSetsTheFocusDigit)
{
    const std::pair<double, int> cases[] = {{0.01, -2}, {5e-9, -9}, {1, 0},   {0.05, -2},
                                            {4e-9, -9}, {1e-8, -8}, {100, 2}, {-0.1, -1}};
    for (auto [x, exponent] : cases) {
        Editor e(9, kComma);
        e.w.setIncrement(x);
        EXPECT_EQ(e.w.incExponent(), exponent) << x;
        EXPECT_DOUBLE_EQ(e.w.increment(), std::fabs(x)) << x;
        EXPECT_EQ(e.incrementEvents, x == 1 ? 0 : 1) << x; // 1 is the step already
    }
}

TEST(SpinModel, StepNeverBelowWrittenIncrement)
{
    Editor e(9, kComma, -1000, 1000);
    e.w.setIncrement(1e-8);
    // The focus may stand on the 1e-9 digit, yet the step stays at the 1e-8 that was written.
    // Moving left of it makes the step follow the focus again, as exponent 2 shows below with 100.
    e.w.SetIncExponent(-9);
    EXPECT_EQ(e.w.incExponent(), -9);
    EXPECT_DOUBLE_EQ(e.w.increment(), 1e-8);
    e.w.SetIncExponent(-8);
    EXPECT_EQ(e.w.incExponent(), -8);
    EXPECT_NEAR(e.w.increment(), 1e-8, 1e-20);
    e.w.SetIncExponent(2);
    EXPECT_DOUBLE_EQ(e.w.increment(), 100);

    // Ten steps of 1e-8 from zero read as exactly 100 ns.
    e.w.setValue(0);
    e.w.SetIncExponent(-8);
    // Sums of 1e-8 in binary can miss 1e-7 by their last bits. The text is compared, since that
    // error must not reach the nine decimals shown.
    for (int i = 0; i < 10; ++i)
        e.w.StepUp();
    EXPECT_EQ(e.w.text(), "0.000,000,100");
}

TEST(SpinModel, FocusClampedByDecimalsAndLimits)
{
    Editor delay(9, kComma, -1000, 1000);
    delay.w.SetIncExponent(10);
    // The widest limit sets the highest focus. -1000 needs a place for its sign, which gives 4, as
    // DigitExtent does; the range below has no negative limit and stops at 3.
    EXPECT_EQ(delay.w.incExponent(), 4);
    delay.w.SetIncExponent(-20);
    EXPECT_EQ(delay.w.incExponent(), -9);

    Editor width(9, kComma, 1e-8, 1000);
    width.w.SetIncExponent(10);
    EXPECT_EQ(width.w.incExponent(), 3);

    Editor free(0, kComma); // no range: no upper clamp
    free.w.SetIncExponent(12);
    EXPECT_EQ(free.w.incExponent(), 12);
}

TEST(SpinModel, WritersClampAndRegroup)
{
    TPlusSpinEdit w;
    w.setDecimals(25);
    EXPECT_EQ(w.decimals(), 18);
    w.setDecimals(-1);
    EXPECT_EQ(w.decimals(), 0);

    // Halves round to the even neighbour: 2.5 and -2.5 go to 2 and -2, but 3.5 goes to 4. Decimals
    // are at 0 by now, so intValue has to work from the stored value and not from the text.
    w.setValue(2.5);
    EXPECT_EQ(w.intValue(), 2);
    w.setValue(3.5);
    EXPECT_EQ(w.intValue(), 4);
    w.setValue(-2.5);
    EXPECT_EQ(w.intValue(), -2);
    w.setIntValue(4000000000LL); // counts run to four thousand million
    EXPECT_EQ(w.intValue(), 4000000000LL);

    w.setThousandSeparator(u',');
    EXPECT_EQ(w.text(), "4,000,000,000");
    w.setThousandSeparator(QChar());
    EXPECT_EQ(w.text(), "4000000000");

    // Another base: steps are its powers and groups have four digits.
    w.setValue(1234567);
    w.setThousandSeparator(u',');
    // The base changes the grouping and the steps but not the digits shown: 1234567 is still
    // written in decimal, now in groups of four. Exponent 3 then means a step of 2 to the third,
    // which is 8.
    w.setBase(2);
    EXPECT_EQ(w.text(), "123,4567");
    w.SetIncExponent(3);
    EXPECT_EQ(w.increment(), 8);
}
