// Whole values typed with a unit: the reader (a table) and the editor's
// whole-value entry beside its digit entry.
#include "widgets/ValueText.h"
#include "widgets/plussped.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

namespace
{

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
        EXPECT_NEAR(p.value, c.value, std::abs(c.value) * 1e-12) << c.text;
        EXPECT_EQ(p.shown, QString::fromUtf8(c.shown)) << c.text;
    }
}

TEST(ValueText, SaysWhyAValueDoesNotFitTheEditor)
{
    EXPECT_EQ(limitRefusal("10 ks", 1e4, S, -4000, 4000), "10 ks is above the limit 4000 s");
    EXPECT_EQ(limitRefusal("5 ns", 5e-9, S, 1e-8, 4000), "5 ns is below the limit 10 ns");
    EXPECT_EQ(limitRefusal("0", 0, N, 1, 1000000), "0 is below the limit 1");
    EXPECT_EQ(limitRefusal("4000 s", 4000, S, -4000, 4000), "");
    EXPECT_EQ(decimalsRefusal("250.5 ns", 250.5e-9, S, 9), "250.5 ns is not a multiple of 1 ns");
    EXPECT_EQ(decimalsRefusal("3.333 V", 3.333, V, 2), "3.333 V is not a multiple of 0.01 V");
    EXPECT_EQ(decimalsRefusal("4000.000000004 s", 4000.000000004, S, 9), "");
    EXPECT_EQ(decimalsRefusal("250 ns", 250e-9, S, 9), "");
    EXPECT_EQ(readableValue(3.3, V), "3.3 V");
    EXPECT_EQ(readableValue(1604e-9, S), "1.604 µs");
}

// A delay editor as the panel builds it, with a 5 ns grid of its caller.
class ValueEntry : public ::testing::Test
{
protected:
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
        edit->setEntryCheck([](const QString &shown, double v) {
            const double steps = v / 5e-9;
            return std::abs(steps - std::round(steps)) < 1e-6
                       ? QString()
                       : shown + QStringLiteral(" is not a multiple of 5 ns");
        });
        QObject::connect(edit, &TPlusSpinEdit::OnChange, [this](TPlusSpinEdit *) { ++changes; });
        QObject::connect(edit, &TPlusSpinEdit::OnKeyPress,
                         [this](TPlusSpinEdit *, QChar &key) { keys += key; });
        QObject::connect(edit, &TPlusSpinEdit::OnEntryRefused,
                         [this](TPlusSpinEdit *, const QString &why) { refused << why; });
        window->show();
        edit->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void type(const char *text, bool selectAll = true)
    {
        if (selectAll)
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QString::fromUtf8(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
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
    EXPECT_EQ(keys, "\r") << "one Enter, as a value typed digit by digit";
    EXPECT_FALSE(edit->entryActive());

    keys.clear();
    type("1.5 µs");
    EXPECT_NEAR(edit->value(), 1.5e-6, 1e-15);
    EXPECT_TRUE(refused.isEmpty());
}

TEST_F(ValueEntry, RefusedValueNeverClampsOrEnters)
{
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

TEST_F(ValueEntry, StartsOnACharacterDigitsHaveNoUseForAndEscapeCancels)
{
    QTest::keyClicks(edit, ".5u");
    EXPECT_TRUE(edit->entryActive());
    EXPECT_EQ(edit->entryText(), ".5u");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(edit->entryActive());
    EXPECT_DOUBLE_EQ(edit->value(), 100e-9);
    EXPECT_TRUE(keys.isEmpty()) << "the Escape of the entry is not the editor's Escape";

    // Digit entry stays as it was: a digit overtypes the focus digit.
    const QString before = edit->text();
    QTest::keyClick(edit, Qt::Key_7);
    EXPECT_FALSE(edit->entryActive());
    EXPECT_NE(edit->text(), before);
    EXPECT_EQ(keys, "7");

    // Leaving the editor drops what was typed.
    QTest::keyClicks(edit, "m");
    edit->clearFocus();
    EXPECT_FALSE(edit->entryActive());
}

} // namespace
