// Readable names and units of the settings.
#include <gtest/gtest.h>

#include "state/SettingNames.h"

#include <QSet>

using namespace state;

// Names go into a set, which folds equal ones together. Two settings that share a name leave the
// set smaller than kSettingCount, and an index with an empty name is reported by its number.
TEST(SettingNames, EverySettingHasItsOwnName)
{
    QSet<QString> names;
    for (int i = 0; i < kSettingCount; ++i) {
        const QString name = settingName(keyAt(i));
        EXPECT_FALSE(name.isEmpty()) << i;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), kSettingCount) << "two settings read alike";
}

// Each row takes one header through the lookup, the name, the unit and the shown value. Times pick
// their own prefix, so 0.000000250 reads 250 ns, and 9.999999999999E-7 is rounded before the
// prefix is chosen, giving 1 µs and not 1000 ns. An output mask is read by bits: 5 is 1 + 4, the
// first and third channel, so A+C.
TEST(SettingNames, HeadersReadAsNamesUnitsAndShownValues)
{
    struct Case {
        const char *header;
        const char *text;
        const char *name;
        const char *unit;
        const char *shown;
    };
    const Case cases[] = {
        {":PULS1:DEL", "2E-6", "Ch A Delay", "s", "2 µs"},
        {":PULS3:WIDT", "0.000000250", "Ch C Width", "s", "250 ns"},
        {":PULS0:PER", "0.001", "T0 Period", "s", "1 ms"},
        {":PULS2:DEL", "0", "Ch B Delay", "s", "0 s"},
        {":PULS2:DEL", "-1.5E-9", "Ch B Delay", "s", "-1.5 ns"},
        {":PULS2:DEL", "9.999999999999E-7", "Ch B Delay", "s", "1 µs"},
        {":PULS6:WCO", "12", "Ch F Wait Count", "count", "12"},
        {":pulS4:outp:ampl", "2.50", "Ch D Amplitude", "V", "2.5 V"},
        {":PULS0:EXT:LEV", "-0.25", "Trigger Threshold", "V", "-0.25 V"},
        {":PULS0:EXT:MOD", "REARM", "External Mode", "word", "ReArm"},
        {":PULS0:EXT:MODE", "gat", "External Mode", "word", "Gated"},
        {":PULS0:MOD", "BURS", "T0 Mode", "word", "Burst"},
        {":PULS5:SYNC", "CHB", "Ch E Sync Source", "word", "Ch B"},
        {":PULS0:EXTP:STAT", "ON", "Period Counter", "word", "On"},
        {":PULS1:STAT", "0", "Ch A Enabled", "word", "Off"},
        {":PULS2:MUX", "5", "Ch B Outputs", "count", "A+C"},
        {":PULS2:MUX", "0", "Ch B Outputs", "count", "none"},
        {":PULS0:RES", "4", "Resolution", "ns", "4 ns"},
        {":PULS0:BCO", "4294967295", "T0 Burst Count", "count", "4294967295"},
        // What does not read is shown as the instrument said it.
        {":PULS1:DEL", "garbled", "Ch A Delay", "s", "garbled"},
        {":PULS0:ICL", "77", "Clock Input", "word", "77"},
        {":PULS1:MUX", "99", "Ch A Outputs", "count", "99"},
    };
    for (const Case &c : cases) {
        const QString header = QString::fromLatin1(c.header);
        const std::optional<SettingKey> key = settingOfHeader(header);
        // This must be an ASSERT, because the key is dereferenced below and an empty optional has
        // no value to read. It ends the whole test, so later rows are not tried.
        ASSERT_TRUE(key) << c.header;
        EXPECT_EQ(readableHeader(header), QString::fromUtf8(c.name)) << c.header;
        EXPECT_EQ(unitOf(*key), QString::fromUtf8(c.unit)) << c.header;
        EXPECT_EQ(readableValue(header, QString::fromLatin1(c.text)), QString::fromUtf8(c.shown))
            << c.header << " " << c.text;
    }
    // A header the panel does not know stays as it is.
    EXPECT_EQ(readableHeader(u"*RCL"), "*RCL");
    // There is no channel 7 here, so the text is returned untouched instead of as 2 µs.
    EXPECT_EQ(readableValue(u":PULS7:DEL", "2E-6"), "2E-6");
}

// An empty optional equals no number, so the equality checks also prove that a value was found.
// Words such as BURS, an empty text and "nan" must give none, while the switch word "on" counts as
// 1.
TEST(SettingNames, NumbersAreInTheSettingsUnitAndWordsAreNone)
{
    EXPECT_EQ(valueNumber(SettingKey::of(1, ChannelCmd::Delay), "2E-6"), 2e-6);
    EXPECT_EQ(valueNumber(SettingKey::of(SystemCmd::PeriodCounterState), "on"), 1.0);
    EXPECT_EQ(valueNumber(SettingKey::of(2, ChannelCmd::Mux), "63"), 63.0);
    EXPECT_FALSE(valueNumber(SettingKey::of(SystemCmd::Mode), "BURS"));
    EXPECT_FALSE(valueNumber(SettingKey::of(1, ChannelCmd::Width), "nan"));
    EXPECT_FALSE(valueNumber(SettingKey::of(1, ChannelCmd::Width), ""));
}
