/*
 * Checks the text exchanged with the instrument: how numbers are written, how settings, queries
 * and image lines are put together, and how reply words map back to list items. The number tests
 * come first because the command lines build on the same forms: fixed decimals in settings, the
 * short general form in image lines. Expected strings are compared exactly, so a changed digit,
 * header or blank fails. One test switches the process-wide locale and has to put it back for the
 * tests that run after it.
 */
#include <gtest/gtest.h>

#include "protocol/CommandSet.h"
#include "protocol/NumberText.h"

#include <QLocale>

#include <clocale>
#include <cmath>
#include <limits>
#include <ostream>

namespace
{

struct FixedCase {
    double value;
    int decimals;
    const char *text;
};

// googletest finds this overload through the type's namespace, so it must stay beside the struct;
// without it a failure would print the raw bytes of the case.
void PrintTo(const FixedCase &c, std::ostream *os)
{
    *os << c.value << " -> " << c.text;
}

class FixedForm : public ::testing::TestWithParam<FixedCase>
{
};

TEST_P(FixedForm, Formats)
{
    const FixedCase &c = GetParam();
    EXPECT_EQ(formatFixed(c.value, c.decimals), QString::fromLatin1(c.text)) << c.value;
}

// The decimals are written out in full, trailing zeros included. Rounding may carry into the whole
// part, as 0.9999999996 becomes 1.000000000, and a value that is not a number comes out as zero,
// so no "nan" gets into a command.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedForm,
    ::testing::Values(FixedCase{-2.5e-6, 9, "-0.000002500"}, FixedCase{1.0, 9, "1.000000000"},
                      FixedCase{2.5, 2, "2.50"}, FixedCase{250e-9, 9, "0.000000250"},
                      FixedCase{100e-9, 9, "0.000000100"}, FixedCase{0.0, 9, "0.000000000"},
                      // halves of the last digit go away from zero, on the decimal text
                      FixedCase{1.0000000005, 9, "1.000000001"}, FixedCase{0.005, 2, "0.01"},
                      FixedCase{-0.005, 2, "-0.01"}, FixedCase{5e-10, 9, "0.000000001"},
                      FixedCase{4.9e-10, 9, "0.000000000"},
                      FixedCase{0.9999999996, 9, "1.000000000"},
                      FixedCase{9.9999999999, 9, "10.000000000"},
                      // a value that rounds to zero carries no minus sign
                      FixedCase{-1e-12, 9, "0.000000000"}, FixedCase{-0.004, 2, "0.00"},
                      FixedCase{12345.678, 2, "12345.68"}, FixedCase{3.3, 2, "3.30"},
                      FixedCase{std::numeric_limits<double>::quiet_NaN(), 2, "0.00"}));

struct GeneralCase {
    double value;
    const char *text;
};

void PrintTo(const GeneralCase &c, std::ostream *os)
{
    *os << c.value << " -> " << c.text;
}

class GeneralForm : public ::testing::TestWithParam<GeneralCase>
{
};

TEST_P(GeneralForm, Formats)
{
    const GeneralCase &c = GetParam();
    EXPECT_EQ(formatGeneral(c.value), QString::fromLatin1(c.text)) << c.value;
}

// Plain notation holds from 0.00001 up to just below 1E15: 0.0000099999 turns into 9.9999E-6 and
// 1e15 into 1E15. The exponent has neither a plus sign nor padding. At most 15 significant digits
// are kept, which is why 0.1 + 0.2 gives 0.3, and negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeneralForm,
    ::testing::Values(GeneralCase{250e-9, "2.5E-7"}, GeneralCase{1e-3, "0.001"},
                      GeneralCase{0.0, "0"}, GeneralCase{-0.0, "0"}, GeneralCase{1e-7, "1E-7"},
                      GeneralCase{100e-9, "1E-7"}, GeneralCase{0.00001, "0.00001"},
                      GeneralCase{0.0000099999, "9.9999E-6"}, GeneralCase{-2.5e-6, "-2.5E-6"},
                      GeneralCase{1.5e-5, "0.000015"}, GeneralCase{-0.001, "-0.001"},
                      GeneralCase{2.5, "2.5"}, GeneralCase{5.0, "5"},
                      GeneralCase{4000000000.0, "4000000000"},
                      GeneralCase{123456789012345.0, "123456789012345"}, GeneralCase{1e15, "1E15"},
                      GeneralCase{1234567890123456.0, "1.23456789012346E15"},
                      GeneralCase{1.0 / 3.0, "0.333333333333333"}, GeneralCase{0.1 + 0.2, "0.3"},
                      GeneralCase{52e-9, "5.2E-8"}));

TEST(Counts, RoundHalfToEvenAndClamp)
{
    // A tie goes to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. This differs from
    // formatFixed, where halves go away from zero.
    EXPECT_EQ(roundCount(2.5), 2);
    EXPECT_EQ(roundCount(3.5), 4);
    EXPECT_EQ(roundCount(-2.5), -2);
    EXPECT_EQ(roundCount(2.6), 3);
    // Too large for 32 signed bits, so the result stops at the limit instead of wrapping.
    EXPECT_EQ(roundCount(1e12), std::numeric_limits<qint32>::max());
    // Above the signed limit but still exact here, as the unsigned form reaches 4294967295. Beyond
    // that it stays at the top, and negative values become 0.
    EXPECT_EQ(formatUnsignedCount(4000000000.0), "4000000000");
    EXPECT_EQ(formatUnsignedCount(4294967295.4), "4294967295");
    EXPECT_EQ(formatUnsignedCount(5e9), "4294967295");
    EXPECT_EQ(formatUnsignedCount(-1.0), "0");
    EXPECT_EQ(formatCount(-7.0), "-7");
}

struct LineCase {
    QString line;
    const char *expected;
};

TEST(Settings, LinesOfEveryArgumentKind)
{
    // The value's meaning depends on the command. Times get nine decimals, levels and amplitudes
    // two, and counts are rounded, so a wait count of 2.5 is sent as 2. For lists the value is the
    // item's position, not the number sent: ClockInput 9 sends 100 and Resolution 0 sends 4.
    // Switches differ as well: some send ON or OFF, others 1 or 0.
    const LineCase cases[] = {
        {ChannelSetting(2, ChannelCmd::Delay, -2.5e-6), ":PULS2:DEL -0.000002500"},
        {ChannelSetting(6, ChannelCmd::Width, 1.0), ":PULS6:WIDT 1.000000000"},
        {ChannelSetting(3, ChannelCmd::Delay, 250e-9), ":PULS3:DEL 0.000000250"},
        {ChannelSetting(1, ChannelCmd::Amplitude, 4.5), ":PULS1:OUTP:AMPL 4.50"},
        {ChannelSetting(2, ChannelCmd::Enable, 0), ":PULS2:STAT 0"},
        {ChannelSetting(5, ChannelCmd::Enable, 1), ":PULS5:STAT 1"},
        {ChannelSetting(3, ChannelCmd::Mode, 2), ":PULS3:CMOD BURS"},
        {ChannelSetting(1, ChannelCmd::BurstCount, 25), ":PULS1:BCO 25"},
        {ChannelSetting(1, ChannelCmd::WaitCount, 2.5), ":PULS1:WCO 2"},
        {ChannelSetting(4, ChannelCmd::SyncSource, 1), ":PULS4:SYNC CHA"},
        {ChannelSetting(4, ChannelCmd::SyncSource, 0), ":PULS4:SYNC T0"},
        {ChannelSetting(2, ChannelCmd::Polarity, 0), ":PULS2:POL INV"},
        {ChannelSetting(2, ChannelCmd::GateMode, 2), ":PULS2:CGAT HIGH"},
        {ChannelSetting(4, ChannelCmd::Mux, 5), ":PULS4:MUX 5"},
        {ChannelSetting(1, ChannelCmd::Mux, 37), ":PULS1:MUX 37"},
        {SystemSetting(SystemCmd::ExtLevel, 2.5), ":PULS0:EXT:LEV 2.50"},
        {SystemSetting(SystemCmd::BurstCount, 4000000000.0), ":PULS0:BCO 4000000000"},
        {SystemSetting(SystemCmd::CycleCount, 1000000), ":PULS0:CCO 1000000"},
        {SystemSetting(SystemCmd::Period, 1e-3), ":PULS0:PER 0.001000000"},
        {SystemSetting(SystemCmd::ExtMode, 3), ":PULS0:EXT:MOD REARM"},
        {SystemSetting(SystemCmd::Resolution, 0), ":PULS0:RES 4"},
        {SystemSetting(SystemCmd::Resolution, 1), ":PULS0:RES 5"},
        {SystemSetting(SystemCmd::PeriodCounterState, 1), ":PULS0:EXTP:STAT ON"},
        {SystemSetting(SystemCmd::PeriodCounterAuto, 0), ":PULS0:EXTP:AUT OFF"},
        {SystemSetting(SystemCmd::ShotCounterState, 1), ":PULS0:COUN:STAT 1"},
        {SystemSetting(SystemCmd::ShotCounterSource, 6), ":PULS0:COUN:SOUR CHF"},
        {SystemSetting(SystemCmd::AutoStart, 0), ":SYST:AUT 0"},
        {SystemSetting(SystemCmd::ClockInput, 9), ":PULS0:ICL 100"},
        {SystemSetting(SystemCmd::ClockOutput, 0), ":PULS0:OCL T0"},
        {SystemSetting(SystemCmd::ExtEdge, 1), ":PULS0:EXT:EDG RIS"},
        {runSetting(true), ":PULS0:STAT ON"},
        {runSetting(false), ":PULS0:STAT OFF"},
        {saveSlotCommand(3), "*SAV 3"},
        {recallSlotCommand(0), "*RCL 0"},
        // a list without a selection names no word: nothing to send
        {SystemSetting(SystemCmd::Mode, -1), ""},
        {ChannelSetting(1, ChannelCmd::GateMode, 3), ""},
    };
    for (const LineCase &c : cases)
        EXPECT_EQ(c.line, QString::fromLatin1(c.expected));
}

// Channels run from 1 to 6. 0 is refused although ":PULS0" exists, because that header belongs to
// the system commands; letting it through would address the wrong part of the instrument.
TEST(Settings, ChannelOutsideFrontPanelIsRefused)
{
    EXPECT_THROW(ChannelSetting(0, ChannelCmd::Delay, 0), std::out_of_range);
    EXPECT_THROW(ChannelSetting(7, ChannelCmd::Delay, 0), std::out_of_range);
    EXPECT_THROW(channelQueryHeader(-1, ChannelCmd::Mux), std::out_of_range);
}

// The instrument must hear "." and no grouping whatever the operator's locale.
TEST(Settings, LocaleDoesNotLeakIntoNumbers)
{
    // A default-constructed QLocale takes on the current default, which is what gets restored at
    // the end.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the buffer the pointer
    // refers to.
    const std::string savedC = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may be missing; then C stays
    // German writes this number as 1.234,5, so a leak would show as a comma or a grouping dot. The
    // checks are EXPECT, not ASSERT, so that a failure still reaches the two restoring lines.
    EXPECT_EQ(ChannelSetting(1, ChannelCmd::Delay, 1234.5), ":PULS1:DEL 1234.500000000");
    EXPECT_EQ(SystemSetting(SystemCmd::BurstCount, 4000000000.0), ":PULS0:BCO 4000000000");
    EXPECT_EQ(systemImageLine(SystemCmd::ExtLevel, 2.25), ":PULS0:EXT:LEV 2.25");
    std::setlocale(LC_NUMERIC, savedC.c_str());
    QLocale::setDefault(saved);
}

// A reply has to match in full: lower case, a trailing blank or an empty text gives nullopt, not a
// nearby item. The sets are separate, so "T0" is an item of ClockOutput but unknown to ClockInput.
TEST(Tokens, RepliesMapToItemsExactly)
{
    // Item 0 has two spellings: "COMP" is accepted in replies, while a setting sends "INV" for the
    // same item.
    EXPECT_EQ(tokenIndex(TokenSet::ChannelPolarity, u"COMP"), 0);
    EXPECT_EQ(tokenIndex(TokenSet::ChannelPolarity, u"NORM"), 1);
    EXPECT_EQ(tokenIndex(TokenSet::ChannelPolarity, u"norm"), std::nullopt);
    EXPECT_EQ(tokenIndex(TokenSet::ExternalMode, u"REARM"), 3);
    EXPECT_EQ(tokenIndex(TokenSet::SystemMode, u"DCYC"), 3);
    EXPECT_EQ(tokenIndex(TokenSet::SystemMode, u"DCYC "), std::nullopt);
    EXPECT_EQ(tokenIndex(TokenSet::ClockOutput, u"T0"), 0);
    EXPECT_EQ(tokenIndex(TokenSet::ClockInput, u"T0"), std::nullopt);
    EXPECT_EQ(tokenIndex(TokenSet::SyncSource, u"CHH"), 8);
    EXPECT_EQ(tokenIndex(TokenSet::SyncSource, u""), std::nullopt);
    // "COMP" is read but never sent
    EXPECT_EQ(tokenAt(TokenSet::ChannelPolarity, 0), "INV");
    EXPECT_EQ(tokenCount(TokenSet::ClockInput), 10);
    // Captions are kept apart from the words sent but follow the same item order, so reordering
    // one list without the other would label items wrongly.
    EXPECT_EQ(tokenCaptions(TokenSet::ChannelMode).first(), "Normal");
    EXPECT_EQ(tokenCaptions(TokenSet::SystemMode).first(), "Continuous");
    EXPECT_EQ(tokenCaptions(TokenSet::ClockInput).at(3), "25Mhz");
    EXPECT_EQ(tokenCaptions(TokenSet::CounterSource).at(1), "ChA");
}

// Image lines write the same values differently from settings: 250e-9 is 2.5E-7 here but
// 0.000000250 in a setting, and the period counter state is 1 instead of ON.
TEST(Image, LinesUseQueryHeadersAndGeneralForm)
{
    EXPECT_EQ(systemImageLine(SystemCmd::Period, 250e-9), ":PULS0:PER 2.5E-7");
    EXPECT_EQ(channelImageLine(2, ChannelCmd::Delay, 1e-3), ":PULS2:DEL 0.001");
    EXPECT_EQ(channelImageLine(6, ChannelCmd::Amplitude, 3.3), ":PULS6:OUTP:AMPL 3.3");
    // The query header ends in MODE, whereas the setting for the same command is sent with MOD.
    EXPECT_EQ(systemImageLine(SystemCmd::ExtMode, QStringLiteral("TRIG")), ":PULS0:EXT:MODE TRIG");
    EXPECT_EQ(systemImageLine(SystemCmd::PeriodCounterState, 1), ":PULS0:EXTP:STAT 1");
    EXPECT_EQ(systemImageLine(SystemCmd::BurstCount, 4000000000.0), ":PULS0:BCO 4000000000");
    // A word given as text is passed on unchanged, even one outside the token set, so an unknown
    // reply is not lost.
    EXPECT_EQ(channelImageLine(3, ChannelCmd::Mode, QStringLiteral("WEIRD")), ":PULS3:CMOD WEIRD");
    EXPECT_EQ(channelImageLine(1, ChannelCmd::Mux, 63), ":PULS1:MUX 63");
}

TEST(ReadBack, QueriesInInstrumentOrder)
{
    const char *system[] = {
        ":PULS0:RES",       ":PULS0:EXTP:STAT", ":PULS0:EXTP:AUT", ":PULS0:EXTP:NCOU",
        ":PULS0:COUN:STAT", ":PULS0:COUN:SOUR", ":SYST:UPD:AUTO",  ":PULS0:CCO",
        ":PULS0:PER",       ":PULS0:BCO",       ":PULS0:MOD",      ":PULS0:PCO",
        ":PULS0:OCO",       ":PULS0:EXT:MODE",  ":PULS0:EXT:LEV",  ":PULS0:EXT:EDG",
        ":PULS0:EXT:POL",   ":SYST:AUT",        ":PULS0:ICL",      ":PULS0:OCL"};
    // The lengths must agree before the loop starts, since it runs over the constant and would
    // read past the end of the shorter expected array. Comparing position by position makes the
    // order part of the test.
    ASSERT_EQ(std::size(system), kSystemReadBack.size());
    for (std::size_t i = 0; i < kSystemReadBack.size(); ++i)
        EXPECT_EQ(systemQueryHeader(kSystemReadBack[i]), system[i]);

    // The same check for one channel; the 5 shows that the channel number ends up in the header.
    const char *channel[] = {":PULS5:STAT", ":PULS5:DEL", ":PULS5:WIDT", ":PULS5:OUTP:AMPL",
                             ":PULS5:CMOD", ":PULS5:BCO", ":PULS5:PCO",  ":PULS5:OCO",
                             ":PULS5:SYNC", ":PULS5:POL", ":PULS5:WCO",  ":PULS5:CGAT",
                             ":PULS5:MUX"};
    ASSERT_EQ(std::size(channel), kChannelReadBack.size());
    for (std::size_t i = 0; i < kChannelReadBack.size(); ++i)
        EXPECT_EQ(channelQueryHeader(5, kChannelReadBack[i]), channel[i]);

    // The kind has to fit the reply: burst counts such as 4000000000 do not fit a signed 32-bit
    // integer, and SyncSource answers with a word such as CHA.
    EXPECT_EQ(commandInfo(SystemCmd::BurstCount).query, QueryKind::Int64);
    EXPECT_EQ(commandInfo(SystemCmd::Period).query, QueryKind::Float);
    EXPECT_EQ(commandInfo(ChannelCmd::SyncSource).query, QueryKind::Response);
    EXPECT_EQ(commandInfo(ChannelCmd::Mux).query, QueryKind::Int);
}

} // namespace
