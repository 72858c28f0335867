// The link-state model and the words of the status line, by tables.

#include <gtest/gtest.h>

#include "link/LinkState.h"
#include "panel/EditNotice.h"

namespace
{

using C = LinkCondition;
using E = LinkEvent;
using A = LinkAction;

// One fixed time for the events, so that the texts expected below can be written out in full. The
// 3 and the 9 also show the padding: the status line must read 14:03:09.
const TimeOfDay kAt = TimeOfDay::of(14, 3, 9);

// One event, with the condition and the action that must follow it.
struct Step {
    E event;
    C after;
    A action;
};

// Steps run in order on one fresh link, so each step starts from the condition the step before it
// left.
struct Story {
    const char *name;
    std::vector<Step> steps;
};

// GoogleTest finds this function through the namespace of Story and prints the name when a case
// fails. It must stay in that namespace; without it the parameter would be dumped as raw bytes.
void PrintTo(const Story &s, std::ostream *os)
{
    *os << s.name;
}

class LinkStories : public ::testing::TestWithParam<Story>
{
};

TEST_P(LinkStories, EachEventLeadsToItsConditionAndAction)
{
    LinkState link;
    int i = 0;
    for (const Step &step : GetParam().steps) {
        // The event is fed to the link inside this check, so it has to come before the two below,
        // which look at the state it leaves. A mismatch does not end the story, and the lowest
        // step number in the output is the place to start.
        EXPECT_EQ(link.onEvent(step.event, kAt), step.action) << "step " << i;
        EXPECT_EQ(link.condition(), step.after) << "step " << i;
        // The expected value follows from the condition of the step. OtherInstrument holds
        // exchanges too, but no story reaches it; a story that did would need this expression
        // widened.
        EXPECT_EQ(link.holdsExchanges(),
                  step.after == C::NotAnswering || step.after == C::Unplugged)
            << "step " << i;
        ++i;
    }
}

// In these stories each return to Connected from another condition asks for a read-back. With the
// link already connected, Reopened still asks for one while Confirmed and Reply do not. The
// story's name becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkStories,
    ::testing::Values(Story{"replies_keep_it_connected",
                            {{E::Reply, C::Connected, A::None}, {E::Reply, C::Connected, A::None}}},
                      // A reply after a timeout may be the late answer to the old question:
                      // only the probe's matching identification brings the link back.
                      Story{"silent_then_late_reply_then_probe",
                            {{E::Timeout, C::NotAnswering, A::None},
                             {E::Reply, C::NotAnswering, A::None},
                             {E::Timeout, C::NotAnswering, A::None},
                             {E::Confirmed, C::Connected, A::ReadBack}}},
                      Story{"unplugged_and_plugged_back",
                            {{E::HangUp, C::Unplugged, A::None},
                             {E::Timeout, C::Unplugged, A::None},
                             {E::Reopened, C::Connected, A::ReadBack},
                             {E::Reply, C::Connected, A::None}}},
                      Story{"silent_then_unplugged_then_back",
                            {{E::Timeout, C::NotAnswering, A::None},
                             {E::HangUp, C::Unplugged, A::None},
                             {E::Reopened, C::Connected, A::ReadBack}}},
                      // The port closed and opened again between two exchanges: the
                      // instrument may have restarted all the same.
                      Story{"reopened_while_connected", {{E::Reopened, C::Connected, A::ReadBack}}},
                      Story{"confirmed_while_connected_changes_nothing",
                            {{E::Confirmed, C::Connected, A::None}}}),
    [](const ::testing::TestParamInfo<Story> &info) { return std::string(info.param.name); });

TEST(LinkState, DemonstrationModeIgnoresEveryEvent)
{
    LinkState link;
    link.enterDemo();
    // Timeout and HangUp would change the condition of a connected link, and Reopened would ask
    // for a read-back; here each must give no action.
    for (E e : {E::Timeout, E::HangUp, E::Reopened, E::Confirmed, E::Reply})
        EXPECT_EQ(link.onEvent(e, kAt), A::None);
    EXPECT_EQ(link.condition(), C::Demo);
    EXPECT_FALSE(link.holdsExchanges());
    EXPECT_EQ(link.text(), "demonstration mode");
}

// A single link runs through the whole test, so each text depends on the calls above it and the
// order of the blocks matters.
TEST(LinkState, TextSaysWhatTheOperatorMustKnow)
{
    LinkState link;
    EXPECT_EQ(link.text(), "connected");
    link.onEvent(E::Timeout, kAt);
    link.onEvent(E::Timeout, TimeOfDay::of(14, 3, 30)); // still since the first
    EXPECT_EQ(link.text(), "not answering since 14:03:09");
    link.onEvent(E::HangUp, kAt);
    EXPECT_EQ(link.text(), "unplugged — waiting for the instrument");
    link.onEvent(E::Reopened, kAt);
    // The last argument chooses the words after a complete read-back: true announces the
    // reconnection until reconnectNoted() is called, while false, as further down, gives plain
    // "connected" at once.
    link.readBackEnded(ReadBackEnd::Complete, 0, true);
    EXPECT_EQ(link.text(), "reconnected — settings read back");
    EXPECT_TRUE(link.lastReadBackComplete());
    link.reconnectNoted(); // a few seconds later
    EXPECT_EQ(link.text(), "connected");

    link.readBackEnded(ReadBackEnd::Incomplete, 50, false);
    EXPECT_EQ(link.text(), "incomplete read-back: 50 settings not read");
    EXPECT_FALSE(link.lastReadBackComplete());
    // A count of 1 is the edge where "settings" must become "setting".
    link.readBackEnded(ReadBackEnd::Incomplete, 1, false);
    EXPECT_EQ(link.text(), "incomplete read-back: 1 setting not read");
    // A complete read-back also clears the note the incomplete one left.
    link.readBackEnded(ReadBackEnd::Complete, 0, false);
    EXPECT_EQ(link.text(), "connected");
}

TEST(LinkState, AnotherModelIsNotUsedUntilTheInstrumentIsBack)
{
    LinkState link;
    link.onEvent(E::HangUp, kAt);
    // The link counts as connected from here on, so otherInstrument() is called on a connected
    // link whose read-back has just been asked for.
    EXPECT_EQ(link.onEvent(E::Reopened, kAt), A::ReadBack);
    link.otherInstrument("X99", 5); // the read-back's identification named another model
    EXPECT_EQ(link.condition(), C::OtherInstrument);
    EXPECT_TRUE(link.holdsExchanges());
    EXPECT_EQ(link.text(), "another instrument (X99) on COM5 — not used");
    // Its probes timing out or answering leave it unused.
    EXPECT_EQ(link.onEvent(E::Timeout, kAt), A::None);
    EXPECT_EQ(link.onEvent(E::Reply, kAt), A::None);
    EXPECT_EQ(link.condition(), C::OtherInstrument);
    // The instrument found before answers the probe again: read back.
    EXPECT_EQ(link.onEvent(E::Confirmed, kAt), A::ReadBack);
    EXPECT_EQ(link.condition(), C::Connected);
    // The same refusal again, now to show that pulling the plug replaces it: the condition becomes
    // Unplugged rather than staying OtherInstrument.
    link.otherInstrument("X99", 5);
    EXPECT_EQ(link.onEvent(E::HangUp, kAt), A::None);
    EXPECT_EQ(link.condition(), C::Unplugged);

    // Demonstration mode is not left for a foreign model either.
    LinkState demo;
    demo.enterDemo();
    demo.otherInstrument("X99", 5);
    EXPECT_EQ(demo.condition(), C::Demo);
}

TEST(LinkState, ReadBackNotesSurviveTheConditionThatCutThemShort)
{
    LinkState link;
    // The count must outlast the hang-up: the text then joins both facts, "59 settings not read"
    // and "unplugged", instead of the usual words about waiting for the instrument.
    link.readBackEnded(ReadBackEnd::Incomplete, 59, false);
    link.onEvent(E::HangUp, kAt);
    EXPECT_EQ(link.text(), "incomplete read-back: 59 settings not read · unplugged");
    link.onEvent(E::Reopened, kAt);
    // The note given as the last argument takes the place of "reconnected — settings read back",
    // although the read-back was complete and followed a reconnection.
    link.readBackEnded(ReadBackEnd::Complete, 0, true, otherSerialNote("K40", 99999, 5));
    EXPECT_EQ(link.text(), "another K40, serial 99999, on COM5");
    // Unlike the incomplete count above, the note on the serial number is not joined to the new
    // condition: only the timeout is shown.
    link.onEvent(E::Timeout, kAt);
    EXPECT_EQ(link.text(), "not answering since 14:03:09");
}

TEST(LinkState, IdentityHeardAgainstTheOneKnown)
{
    struct Case {
        const char *knownModel;
        int knownSerial;
        const char *heardModel;
        int heardSerial;
        IdentityMatch match;
    };
    // The model weighs more than the serial number: X99 with the known serial 40123 is still
    // OtherModel, and OtherSerial needs equal models. An empty heard model means no identity was
    // heard, and an empty known model accepts the one heard.
    const Case cases[] = {
        {"K40", 40123, "K40", 40123, IdentityMatch::Same},
        {"K40", 40123, "K40", 99999, IdentityMatch::OtherSerial},
        {"K40", 40123, "X99", 40123, IdentityMatch::OtherModel},
        {"K40", 40123, "", 0, IdentityMatch::None},
        {"", 0, "X99", 1, IdentityMatch::Same}, // nothing known: what was picked
        {"X99", 7, "X99", 7, IdentityMatch::Same},
        {"X99", 7, "K40", 7, IdentityMatch::OtherModel},
    };
    for (const Case &c : cases)
        EXPECT_EQ(matchIdentity(c.knownModel, c.knownSerial, c.heardModel, c.heardSerial), c.match)
            << c.knownModel << "/" << c.knownSerial << " heard " << c.heardModel << "/"
            << c.heardSerial;
}

TEST(LinkState, NoAnswerMessageNamesPortAndDevice)
{
    EXPECT_EQ(noAnswerMessage(1, "/dev/ttyS0"),
              "No answer from COM1 (/dev/ttyS0). Check the cable and that the instrument is on.");
    // The first and last second of the day, each field padded to two digits.
    EXPECT_EQ(TimeOfDay::of(0, 0, 0).text(), "00:00:00");
    EXPECT_EQ(TimeOfDay::of(23, 59, 59).text(), "23:59:59");
}

struct TimeCase {
    double seconds;
    const char *text;
};

TEST(EditNotice, TimesReadInTheirBestUnit)
{
    // The unit is the largest that leaves at least 1 before the point, so 1e-6 reads "1 µs" and
    // not "1000 ns"; zero falls to ns, and seconds have nothing above them. Digits end at the
    // whole nanosecond: 0.1234567e-3 is 123456.7 ns, which rounds to 123.457 µs.
    const TimeCase cases[] = {
        {150e-9, "150 ns"},
        {0.0, "0 ns"},
        {1.604e-6, "1.604 µs"},
        {1e-6, "1 µs"},
        {2.5e-3, "2.5 ms"},
        {1.0, "1 s"},
        {1000.0, "1000 s"},
        {-104e-9, "-104 ns"},
        {1.000000004, "1.000000004 s"},
        {4e-9, "4 ns"},
        {0.1234567e-3, "123.457 µs"},
    };
    for (const TimeCase &c : cases)
        EXPECT_EQ(readableTime(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(EditNotice, SaysWhyAndWhatWasKeptOrSet)
{
    // 150 / 4 is 37.5, so the value is off the grid. The last argument picks the closing words:
    // true says the old value was kept, false that a new one was set, as with 107 ns and 108 ns,
    // which is 27 steps of 4 ns.
    EXPECT_EQ(offGridNotice(150e-9, 4e-9, 100e-9, true).toStdString(),
              "150 ns is not a multiple of 4 ns — kept 100 ns");
    EXPECT_EQ(offGridNotice(107e-9, 4e-9, 108e-9, false).toStdString(),
              "107 ns is not a multiple of 4 ns — set 108 ns");
    // No resolution known yet: no grid and no kept value to name.
    EXPECT_EQ(offGridNotice(1000.0, 0.0, 0.0, true).toStdString(),
              "Pick 4ns or 5ns in System Resolution, even the 4ns it shows: no timing "
              "resolution is known yet");
}

TEST(EditNotice, LimitedValuesSayTheLimit)
{
    // The caller does not say which limit was hit; the words follow from comparing the two values,
    // 5000 over 4000 here and 5 ns under 10 ns below.
    EXPECT_EQ(limitNotice(5000.0, 4000.0).toStdString(),
              "5000 s is above the limit 4000 s — set 4000 s");
    EXPECT_EQ(limitNotice(5e-9, 1e-8).toStdString(), "5 ns is below the limit 10 ns — set 10 ns");
}

struct TypedCase {
    const char *text;
    int focus;
    char digit;
    bool readable;
    double value;
};

TEST(EditNotice, TypedValueIsWhatTheEditorWouldRead)
{
    // The focus counts characters from 1, and the digit replaces the character there: focus 12 in
    // "0.000,000,100" is the first zero after the 1, so '7' gives 170 ns. An underscore left in
    // the number counts as zero, so "9_0" reads as 900. Focus 0 and a character that is no digit
    // are refused.
    const TypedCase cases[] = {
        {"1,000.000,000,000", 1, '5', true, 5000.0},
        {"0.000,000,100", 12, '7', true, 170e-9},
        {"__0.000,000,012", 1, '9', true, 900.000000012},
        {"-0.000,000,008", 2, '3', true, -3.000000008},
        {"0.000,000,100", 0, '7', false, 0},
        {"0.000,000,100", 1, 'x', false, 0},
    };
    for (const TypedCase &c : cases) {
        double value = 0;
        EXPECT_EQ(typedValue(c.text, c.focus, QLatin1Char(c.digit), value), c.readable) << c.text;
        // Refused rows carry only a filler value, so the number is compared for readable ones
        // alone.
        if (c.readable) {
            EXPECT_NEAR(value, c.value, 1e-12) << c.text;
        }
    }
}

} // namespace
