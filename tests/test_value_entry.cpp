// Whole values typed with a unit: the reader (a table) and the editor's
// whole-value entry beside its digit entry.
#include "widgets/ValueText.h"
#include "widgets/plussped.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

namespace
{

// For a refused text only ok and the presence of an error are checked, so value and shown are
// fillers in those rows.
struct ParseCase {
    const char *text;
    ValueUnit unit;
    bool ok;
    double value;
    const char *shown;
};

constexpr auto S = ValueUnit::Seconds;
constexpr auto V = ValueUnit::Volts;
constexpr auto N = ValueUnit::Count;

TEST(ValueText, ReadsNumbersPrefixesAndUnits)
{
    // The shown text keeps the number as typed and tidies the rest: outer blanks and a plus sign
    // go, one space precedes the unit, and a missing unit is added. "2.5E+2n" thus becomes "2.5E+2
    // ns", not "250 ns". Commas pass only in a count and only in groups of three.
    const ParseCase cases[] = {
        {"250n", S, true, 250e-9, "250 ns"},
        {"250 ns", S, true, 250e-9, "250 ns"},
        {"  1.5us ", S, true, 1.5e-6, "1.5 µs"},
        {"1.5µs", S, true, 1.5e-6, "1.5 µs"},
        {"1.5\u03bcs", S, true, 1.5e-6, "1.5 µs"},
        {"10m", S, true, 10e-3, "10 ms"},
        {"10 ks", S, true, 10e3, "10 ks"},
        {"0.001", S, true, 0.001, "0.001 s"},
        {"1e-6", S, true, 1e-6, "1e-6 s"},
        {"2.5E+2n", S, true, 250e-9, "2.5E+2 ns"},
        {"-40n", S, true, -40e-9, "-40 ns"},
        {"+3S", S, true, 3, "3 s"},
        {".5", S, true, 0.5, ".5 s"},
        {"3.3", V, true, 3.3, "3.3 V"},
        {"3300 mV", V, true, 3.3, "3300 mV"},
        {"5v", V, true, 5, "5 V"},
        {"1,000,000", N, true, 1e6, "1,000,000"},
        {"4000000000", N, true, 4e9, "4000000000"},
        // Refused: garbage, wrong units, misplaced commas, fractions of counts.
        {"", S, false, 0, ""},
        {"abc", S, false, 0, ""},
        {"e", S, false, 0, ""},
        {"1e", S, false, 0, ""},
        {"1..2", S, false, 0, ""},
        {"5 V", S, false, 0, ""},
        {"5 s", V, false, 0, ""},
        {"10 nn", S, false, 0, ""},
        {"1,5", S, false, 0, ""},
        {"1,0000", N, false, 0, ""},
        {"2.5", N, false, 0, ""},
        {"1e3", N, false, 0, ""},
        {"10k", N, false, 0, ""},
        {"- 5", N, false, 0, ""},
        {"1e999", S, false, 0, ""},
    };
    for (const ParseCase &c : cases) {
        const ParsedValue p = parseValueText(QString::fromUtf8(c.text), c.unit);
        EXPECT_EQ(p.ok, c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(p.error.isEmpty()) << c.text;
            continue;
        }
        // The tolerance is relative because the values run from nanoseconds to billions: for
        // 250e-9 it is 2.5e-19. A row expecting zero would have to match exactly.
        EXPECT_NEAR(p.value, c.value, std::abs(c.value) * 1e-12) << c.text;
        EXPECT_EQ(p.shown, QString::fromUtf8(c.shown)) << c.text;
    }
}

TEST(ValueText, SaysWhyAValueDoesNotFitTheEditor)
{
    // The last two arguments are the lower and upper limit, and an empty answer means the value
    // fits. The limits themselves are allowed, as 4000 s against 4000 shows.
    EXPECT_EQ(limitRefusal("10 ks", 1e4, S, -4000, 4000), "10 ks is above the limit 4000 s");
    EXPECT_EQ(limitRefusal("5 ns", 5e-9, S, 1e-8, 4000), "5 ns is below the limit 10 ns");
    EXPECT_EQ(limitRefusal("0", 0, N, 1, 1000000), "0 is below the limit 1");
    EXPECT_EQ(limitRefusal("4000 s", 4000, S, -4000, 4000), "");
    EXPECT_EQ(decimalsRefusal("250.5 ns", 250.5e-9, S, 9), "250.5 ns is not a multiple of 1 ns");
    EXPECT_EQ(decimalsRefusal("3.333 V", 3.333, V, 2), "3.333 V is not a multiple of 0.01 V");
    // Nine decimals mean a grid of 1 ns. Near 4000 s neighbouring doubles lie about 4.5e-13 s
    // apart, or 0.00045 of a grid step, so the check has to tolerate a small rounding error to
    // accept this value.
    EXPECT_EQ(decimalsRefusal("4000.000000004 s", 4000.000000004, S, 9), "");
    EXPECT_EQ(decimalsRefusal("250 ns", 250e-9, S, 9), "");
    EXPECT_EQ(readableValue(3.3, V), "3.3 V");
    EXPECT_EQ(readableValue(1604e-9, S), "1.604 µs");
}

TEST(ValueText, OnlyUnitLettersBeginAWholeValue)
{
    // Signs, points, commas and blanks belong to no unit, and a count has no unit letters at all.
    // The exponent letter e counts for seconds and volts, and both code points for micro are
    // tried.
    const struct {
        const char *letters;
        ValueUnit unit;
        bool starts;
    } cases[] = {
        {"pnumkMsSeEµμ", S, true}, {"-.,+xVaz ", S, false}, {"mkVveE", V, true},
        {"-.,nus", V, false},      {"nmkeE,-.", N, false},
    };
    for (const auto &c : cases)
        for (const QChar letter : QString::fromUtf8(c.letters))
            EXPECT_EQ(isUnitLetter(letter, c.unit), c.starts)
                << QString(letter).toStdString() << " in unit " << int(c.unit);
}

// A delay editor as the panel builds it, with a 5 ns grid of its caller.
class ValueEntry : public ::testing::Test
{
protected:
    // The handlers are connected after the first setValue, so setting up the editor cannot add to
    // the recorded changes. If the window is not exposed, the fatal assertion keeps the test body
    // from running.
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        edit = new TPlusSpinEdit(window.get());
        edit->SetBounds(10, 20, 220, 24);
        edit->setDecimals(9);
        edit->setIncrement(5e-9);
        edit->setMaxValue(4000);
        edit->setMinValue(-4000);
        edit->setValue(100e-9);
        edit->setThousandSeparator(u',');
        edit->setValueUnit(ValueUnit::Seconds);
        // An empty string accepts the value. The quotient is compared with the nearest whole
        // number because division in doubles may miss it slightly: 250 ns gives about 50 steps and
        // passes, while 250.5 ns gives 50.1 and is refused.
        edit->setEntryCheck([](const QString &shown, double v) {
            const double steps = v / 5e-9;
            return std::abs(steps - std::round(steps)) < 1e-6
                       ? QString()
                       : shown + QStringLiteral(" is not a multiple of 5 ns");
        });
        QObject::connect(edit, &TPlusSpinEdit::OnChange, [this](TPlusSpinEdit *) { ++changes; });
        // The key arrives by reference, so a handler could change it; this one only records it.
        QObject::connect(edit, &TPlusSpinEdit::OnKeyPress,
                         [this](TPlusSpinEdit *, QChar &key) { keys += key; });
        QObject::connect(edit, &TPlusSpinEdit::OnEntryRefused,
                         [this](TPlusSpinEdit *, const QString &why) { refused << why; });
        window->show();
        edit->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Ctrl+A opens the whole-value entry before the first character, so digits go into the entry
    // and not to the focus digit. An empty text leaves just Ctrl+A and Return.
    void type(const char *text, bool selectAll = true)
    {
        if (selectAll)
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QString::fromUtf8(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The window is the editor's parent and deletes it, which is why edit is a plain pointer.
    std::unique_ptr<QWidget> window;
    TPlusSpinEdit *edit = nullptr;
    int changes = 0;
    QString keys;
    QStringList refused;
};

TEST_F(ValueEntry, AcceptedValueIsSetAndEnteredOnce)
{
    type("250n");
    EXPECT_NEAR(edit->value(), 250e-9, 1e-15);
    EXPECT_EQ(changes, 1);
    // The characters typed into the open entry do not reach OnKeyPress; only the Enter that
    // accepts the value does.
    EXPECT_EQ(keys, "\r") << "one Enter, as a value typed digit by digit";
    EXPECT_FALSE(edit->entryActive());

    keys.clear();
    type("1.5 µs");
    EXPECT_NEAR(edit->value(), 1.5e-6, 1e-15);
    EXPECT_TRUE(refused.isEmpty());
}

TEST_F(ValueEntry, RefusedValueNeverClampsOrEnters)
{
    // Each text fails for its own reason, and the Ctrl+A in type() replaces whatever the refused
    // one left. For 250.5 ns the caller's 5 ns message is expected, not the 1 ns one that nine
    // decimals would give.
    for (const char *text : {"5000s", "250.5n", "-10 ks", "12 V", "abc"})
        type(text);
    EXPECT_DOUBLE_EQ(edit->value(), 100e-9);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(keys.isEmpty());
    EXPECT_EQ(refused,
              QStringList({"5000 s is above the limit 4000 s", "250.5 ns is not a multiple of 5 ns",
                           "-10 ks is below the limit -4000 s", "“12 V” is not a time",
                           "“abc” is not a time"}));
}

TEST_F(ValueEntry, OnlyAUnitLetterOrCtrlAStartsItAndEscapeIsStillTheEditorsEscape)
{
    edit->setDigitsAwaitEnter(true);
    // "-" and "." mean nothing to the digit entry and start nothing: the
    // digit after them is typed at the focus digit (the tens of ns here).
    edit->SetIncExponent(-8);
    // With the focus at 10^-8 the 2 replaces the tens digit of 100 ns and makes 120 ns. All three
    // characters reach OnKeyPress, since no entry is open.
    QTest::keyClicks(edit, "-.2");
    EXPECT_FALSE(edit->entryActive());
    EXPECT_NEAR(edit->value(), 120e-9, 1e-15);
    EXPECT_EQ(keys, "-.2");

    // A unit letter starts it; Escape closes it and goes on as the Escape
    // that puts the accepted value back.
    keys.clear();
    edit->setValue(100e-9);
    QTest::keyClicks(edit, "u");
    EXPECT_TRUE(edit->entryActive());
    EXPECT_EQ(edit->entryText(), "u");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(edit->entryActive());
    EXPECT_EQ(keys, "\x1b");

    // Ctrl+A Enter with nothing typed: the editor's own Enter, which sends
    // an unchanged value again.
    keys.clear();
    changes = 0;
    // Unlike a refused text, an empty entry still passes its Enter on, and it reports neither a
    // change nor a refusal.
    type("");
    EXPECT_FALSE(edit->entryActive());
    EXPECT_EQ(keys, "\r");
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(refused.isEmpty());

    // Leaving the editor drops what was typed.
    QTest::keyClicks(edit, "m");
    EXPECT_TRUE(edit->entryActive());
    edit->clearFocus();
    EXPECT_FALSE(edit->entryActive());
}

// Digits typed just before a unit letter are read with it; when that value
// is refused or dropped, the value from before the digits is back, not one
// the digits made.
TEST_F(ValueEntry, DigitsBeforeAUnitLetterAreOneValue)
{
    edit->setDigitsAwaitEnter(true);
    // The digits reach OnKeyPress before the letter opens the entry, so they stand in keys, while
    // the letter itself does not. A refused value adds no Enter: 248 ns is 49.6 steps of 5 ns,
    // whereas 245 ns is 49.
    const struct {
        const char *typed;
        int key; // what ends it
        double value;
        const char *keys;
        int refusals;
    } cases[] = {
        {"245n", Qt::Key_Return, 245e-9, "245\r", 0},
        {"248n", Qt::Key_Return, 100e-9, "248", 1}, // off the 5 ns grid
        {"1.5u", Qt::Key_Return, 1.5e-6, "1.5\r", 0},
        {"-40n", Qt::Key_Return, -40e-9, "-40\r", 0},
        {"248n", Qt::Key_Escape, 100e-9, "248\x1b", 0},
    };
    for (const auto &c : cases) {
        edit->setValue(100e-9);
        // At 10^-5 a typed 2 would by itself turn 100 ns into 20.1 µs, so a leftover from the
        // digits could not pass for the old value.
        edit->SetIncExponent(-5); // a digit far from the value's own
        keys.clear();
        refused.clear();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        ASSERT_TRUE(edit->entryActive()) << c.typed;
        EXPECT_EQ(edit->entryText(), QString::fromLatin1(c.typed));
        // Checked before the ending key: opening the entry must already have put back the old
        // value, whatever Return or Escape does next.
        EXPECT_NEAR(edit->value(), 100e-9, 1e-15) << "the digits wait no more: " << c.typed;
        QTest::keyClick(edit, Qt::Key(c.key));
        EXPECT_NEAR(edit->value(), c.value, 1e-15) << c.typed;
        EXPECT_EQ(keys, QString::fromLatin1(c.keys)) << c.typed;
        EXPECT_EQ(refused.size(), c.refusals) << c.typed;
    }
    // A value written meanwhile (a read-back) ends the row of digits.
    edit->setValue(100e-9);
    edit->SetIncExponent(-7);
    QTest::keyClicks(edit, "3");
    // Without this write the 3 and the n would be read together as "3n"; after it the entry opens
    // with the letter alone.
    edit->setValue(200e-9);
    QTest::keyClicks(edit, "n");
    EXPECT_EQ(edit->entryText(), "n");
}

// A typed value shows no zeros in front, wherever the focus digit was.
TEST(ValueEntryText, NoLeadingZerosAfterATypedValue)
{
    QWidget window;
    // The focus digits lie at or left of the typed value's first digit: exponent 1 is the tens
    // place for 3.30, and exponent 3 the thousands for 0. Padding up to them would show as extra
    // zeros in the text.
    const struct {
        int decimals;
        double min, max, value;
        QChar separator;
        ValueUnit unit;
        int focus;
        const char *typed;
        const char *text;
    } cases[] = {
        {2, 3.3, 5, 5, QChar(), ValueUnit::Volts, 1, "3.3", "3.30"},
        {2, 3.3, 5, 4.89, QChar(), ValueUnit::Volts, 1, "5", "5.00"},
        {0, 0, 1000000, 1000, u',', ValueUnit::Count, 3, "0", "0"},
        {0, 0, 1000000, 1000, u',', ValueUnit::Count, 3, "2,500", "2,500"},
    };
    for (const auto &c : cases) {
        // The window owns each editor and deletes them all at the end of the test.
        auto *edit = new TPlusSpinEdit(&window);
        edit->setDecimals(c.decimals);
        edit->setMaxValue(c.max);
        edit->setMinValue(c.min);
        edit->setValue(c.value);
        edit->setThousandSeparator(c.separator);
        edit->setValueUnit(c.unit);
        edit->SetIncExponent(c.focus);
        // The entry is opened and accepted by direct calls, so this test needs neither a shown
        // window nor keyboard focus.
        edit->startEntry(QString::fromLatin1(c.typed));
        edit->commitEntry();
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.text)) << c.typed;
    }
}

} // namespace
