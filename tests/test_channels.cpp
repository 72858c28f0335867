/*
 * Checks the conversions between channel numbers and their spellings, and the state store indexed
 * by those numbers. In names 0 is T0 and 1 to 8 are A to H, while the store refuses 0 and 7.
 * Between the two stand the lookup of a number's position in a caption list and the reading of a
 * number from a control's object name. The functions are called directly, without a window.
 */
#include <gtest/gtest.h>

#include "protocol/Channels.h"

#include <QObject>

namespace
{

TEST(ChannelNames, EveryFormOfEveryChannel)
{
    // Three spellings are read but one is written per use: 3 gives "Ch C" as caption and "CHC" in
    // commands.
    const char *letters = "ABCDEFGH";
    EXPECT_EQ(GetChannelNumber(u"T0"), 0);
    for (int n = 1; n <= 8; ++n) {
        const QChar l = QLatin1Char(letters[n - 1]);
        EXPECT_EQ(GetChannelNumber(QStringLiteral("CH") + l), n);
        EXPECT_EQ(GetChannelNumber(QStringLiteral("Ch") + l), n);
        EXPECT_EQ(GetChannelNumber(QStringLiteral("Ch ") + l), n);
        EXPECT_EQ(GetChSyncName(n), QStringLiteral("Ch ") + l);
        EXPECT_EQ(GetChCmdName(n), QStringLiteral("CH") + l);
    }
    EXPECT_EQ(GetChSyncName(0), "T0");
    EXPECT_EQ(GetChCmdName(0), "T0");
    EXPECT_EQ(GetChSyncName(9), "");
    EXPECT_EQ(GetChCmdName(-1), "");
}

TEST(ChannelNames, OtherSpellingsAreNoNames)
{
    // Matching is exact in case and spacing, and "CHI" would be a ninth channel. Only
    // findChannelNumber tells an unknown name from T0.
    for (const char16_t *name :
         {u"cha", u"ch a", u"CH A", u"Cha", u"t0", u"Ch  A", u" ChA", u"", u"CHI", u"Ch A "}) {
        EXPECT_EQ(findChannelNumber(name), std::nullopt) << QString::fromUtf16(name).toStdString();
        // callers that need a number get T0
        EXPECT_EQ(GetChannelNumber(name), 0);
    }
}

TEST(ChannelIndex, FindsCaptionInTrimmedList)
{
    const QStringList channelC{"T0", "Ch A", "Ch B", "Ch D", "Ch E", "Ch F"};
    EXPECT_EQ(GetChannelIndex(channelC, 4), 3);
    EXPECT_EQ(GetChannelIndex(channelC, 0), 0);
    EXPECT_EQ(GetChannelIndex(channelC, 6), 5);
    // absent: the channel's own caption, a number without caption
    EXPECT_EQ(GetChannelIndex(channelC, 3), -1);
    EXPECT_EQ(GetChannelIndex(channelC, 9), -1);
    EXPECT_EQ(GetChannelIndex({}, 0), -1);
    // a caption listed twice: the last position wins
    EXPECT_EQ(GetChannelIndex({"T0", "Ch A", "T0"}, 0), 2);
}

// Only the final character counts, so "N61" gives 1, and a digit outside 1 to 6 gives no channel.
TEST(ChannelOfSender, LastDigitOfControlName)
{
    struct Case {
        const char *name;
        std::optional<int> channel;
    };
    const Case cases[] = {
        {"ChWidthAdj5", 5},
        {"ChEnablebox1", 1},
        {"MuxSelect6", 6},
        {"ChDelayAdj3", 3},
        {"PeriodAdj", std::nullopt},
        {"ChDelayAdj0", std::nullopt},
        {"ChDelayAdj7", std::nullopt},
        {"", std::nullopt},
        {"N61", 1}, // a menu item is never given to the rule
    };
    for (const Case &c : cases) {
        QObject control;
        control.setObjectName(QString::fromLatin1(c.name));
        EXPECT_EQ(ChannelOfSender(&control), c.channel) << c.name;
    }
    EXPECT_EQ(ChannelOfSender(nullptr), std::nullopt);
}

TEST(ChannelStates, IndexedByChannelNumber)
{
    TChannelStates states;
    states[1].Delay = 1e-6;
    states[6].MuxMask = 63;
    EXPECT_EQ(states[1].Delay, 1e-6);
    EXPECT_EQ(states[6].MuxMask, 63);
    EXPECT_EQ(states[2], TChannelState{});
    // T0 is a valid sync source but has no state of its own.
    EXPECT_THROW(states[0], std::out_of_range);
    EXPECT_THROW(states[7], std::out_of_range);
    states.reset();
    EXPECT_EQ(states[6], TChannelState{});
    EXPECT_EQ(ChannelCount, 0);
}

} // namespace
