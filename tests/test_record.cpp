// The record of what the instrument holds, and how the panel follows a line:
// table tests of the plain model, no window.
#include "state/InstrumentRecord.h"
#include "state/LineFollow.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace state;

namespace
{

// The events table relies on how these four differ: a failed read of the period marks channel 1
// unknown on the diagram, while one of the clock output does not, and neither changes the state of
// the delay itself.
const SettingKey kDelay1 = SettingKey::of(1, ChannelCmd::Delay);
const SettingKey kPolarity1 = SettingKey::of(1, ChannelCmd::Polarity);
const SettingKey kPeriod = SettingKey::of(SystemCmd::Period);
const SettingKey kClockOut = SettingKey::of(SystemCmd::ClockOutput);
const Origin kOperator{Source::Operator};
const Origin kScript7{Source::Script, 7};

// Every setting read, as after a complete read-back.
void readAll(InstrumentRecord &record)
{
    // The two lines given here head the image, ahead of the settings. That is why later tests
    // count 2 + 98 lines and find the first setting at index 2.
    record.readBackStarted({"// date", "// identity"});
    // Going through keyAt gives each setting the value "1", so a test can tell this first reading
    // from anything queued or read afterwards.
    for (int i = 0; i < kSettingCount; ++i)
        record.read(keyAt(i), QStringLiteral("1"));
}

} // namespace

TEST(InstrumentRecord, KeysCoverTheNinetyEightSettingsInReadBackOrder)
{
    // An assertion that ends the test, because the loop and the fixed indexes below rest on this
    // count: 20 system settings and 6 channels of 13, 20 + 78 = 98.
    ASSERT_EQ(kSettingCount, 98);
    // The round trip also shows that no two indexes share a key: equal keys would give the same
    // index back, and one of the two would fail.
    for (int i = 0; i < kSettingCount; ++i)
        EXPECT_EQ(indexOf(keyAt(i)), i);
    // These three pin the order at its edges. The system settings take indexes 0 to 19, channel 1
    // starts at 20, and channel 6 ends at 20 + 6 * 13 - 1 = 97.
    EXPECT_EQ(queryHeader(keyAt(0)), ":PULS0:RES");
    EXPECT_EQ(queryHeader(keyAt(20)), ":PULS1:STAT");
    EXPECT_EQ(queryHeader(keyAt(97)), ":PULS6:MUX");
    EXPECT_EQ(settingHeader(SettingKey::of(SystemCmd::ExtMode)), ":PULS0:EXT:MOD");

    // Headers match in upper, lower or mixed case, but only whole and with the leading colon.
    // EXT:MOD and EXT:MODE give the same key, though settingHeader writes only the first. A
    // channel command under PULS0 or a channel number of 7 gives no key, and neither does
    // :PULS0:STAT, which is the run state and not a setting.
    const struct {
        const char *header;
        std::optional<SettingKey> key;
    } headers[] = {
        {":PULS1:DEL", kDelay1},
        {":puls1:pol", kPolarity1},
        {":PULS0:EXT:MOD", SettingKey::of(SystemCmd::ExtMode)},
        {":PULS0:EXT:MODE", SettingKey::of(SystemCmd::ExtMode)},
        {":PULS6:OUTP:AMPL", SettingKey::of(6, ChannelCmd::Amplitude)},
        {":SYST:UPD:AUTO", SettingKey::of(SystemCmd::SyncUpdateAuto)},
        {":syst:Upd:auto", SettingKey::of(SystemCmd::SyncUpdateAuto)},
        {":Puls6:Outp:Ampl", SettingKey::of(6, ChannelCmd::Amplitude)},
        {":PULS1", std::nullopt},
        {":PULS1:", std::nullopt},
        {":PULS1DEL", std::nullopt},
        {":PULS7:DEL", std::nullopt},
        {":PULS0:DEL", std::nullopt},
        {":PULS0:STAT", std::nullopt},
        {":PULSE1:DELAY", std::nullopt},
        {"PULS1:DEL", std::nullopt},
        {"*RCL", std::nullopt},
    };
    for (const auto &c : headers)
        EXPECT_EQ(settingOfHeader(QString::fromLatin1(c.header)), c.key) << c.header;
}

// Each row: events on a record read in full, then the state of the delay of
// channel 1 and whether the diagram draws channel 1 unknown.
TEST(InstrumentRecord, EventsLeaveTheStateTheControlIsDrawnIn)
{
    using Events = std::function<void(InstrumentRecord &)>;
    // The state and the unknown mark are separate results: a value pending or sent still leaves
    // the channel drawn as known, while one not sent or not read does not. The period shows the
    // two apart, with the delay still Read and the channel unknown.
    const struct {
        const char *name;
        Events events;
        State state;
        bool unknown;
    } cases[] = {
        {"read", [](InstrumentRecord &) {}, State::Read, false},
        {"queued", [](InstrumentRecord &r) { r.queued(kDelay1, "2E-6", kOperator); },
         State::Pending, false},
        {"written",
         [](InstrumentRecord &r) {
             // written follows queued, as on the real path: queued brings the value and its origin
             // and makes the setting Pending, and written, which takes only the key, moves it on
             // to Sent.
             r.queued(kDelay1, "2E-6", kOperator);
             r.written(kDelay1);
         },
         State::Sent, false},
        {"written, then read back",
         [](InstrumentRecord &r) {
             r.queued(kDelay1, "2E-6", kScript7);
             r.written(kDelay1);
             // The read is what ends the Sent state; without it this case would be the same as the
             // one above.
             r.read(kDelay1, "2E-6");
         },
         State::Read, false},
        {"lost with the link",
         [](InstrumentRecord &r) {
             // The value has to be queued first, so that notSent has a pending line to give up.
             // The setting then counts as unknown, although it had been read before.
             r.queued(kDelay1, "2E-6", kOperator);
             r.notSent(kDelay1);
         },
         State::NotSent, true},
        {"its query failed", [](InstrumentRecord &r) { r.readFailed(kDelay1); }, State::NotRead,
         true},
        {"a line that may have changed it",
         [](InstrumentRecord &r) { r.mayHaveChanged(kDelay1, kScript7); }, State::NotRead, true},
        {"a recall", [](InstrumentRecord &r) { r.allMayHaveChanged({Source::Recall}); },
         State::NotRead, true},
        {"the system's period not read", [](InstrumentRecord &r) { r.readFailed(kPeriod); },
         State::Read, true},
        {"a system setting the diagram does not draw",
         [](InstrumentRecord &r) { r.readFailed(kClockOut); }, State::Read, false},
        {"another channel's group", [](InstrumentRecord &r) { r.groupMayHaveChanged(2, kScript7); },
         State::Read, false},
        {"an edit shown", [](InstrumentRecord &r) { r.setEditing(kDelay1, true); }, State::Pending,
         false},
        {"an edit shown over a value not read",
         [](InstrumentRecord &r) {
             // The order matters: an edit over a value that was read gives Pending, but here the
             // failed read comes first and the edit must not hide that the value is unknown.
             r.readFailed(kDelay1);
             r.setEditing(kDelay1, true);
         },
         State::NotRead, true},
        {"another instrument", [](InstrumentRecord &r) { r.identityChanged(); }, State::NotRead,
         true},
    };
    for (const auto &c : cases) {
        // A fresh record for each row, so that no event carries over into the next case.
        InstrumentRecord record;
        readAll(record);
        c.events(record);
        EXPECT_EQ(record.state(kDelay1), c.state) << c.name;
        EXPECT_EQ(record.channelUnknown(1), c.unknown) << c.name;
        // The expected answer is worked out from the settings the events touch: the delay of
        // channel 1, the two system settings, and the delay of channel 2 for the group case.
        // Pending and Sent still count as complete for the delay, so a record can be complete
        // while a line waits for its read.
        EXPECT_EQ(record.complete(),
                  c.state != State::NotRead && c.state != State::NotSent &&
                      record.state(kPeriod) == State::Read &&
                      record.state(kClockOut) == State::Read &&
                      record.state(SettingKey::of(2, ChannelCmd::Delay)) == State::Read)
            << c.name;
    }
}

// A line is never taken for the instrument's value: the image holds only what
// a read said, and a value sent stays "sent" until a read confirms it.
TEST(InstrumentRecord, TheImageHoldsOnlyWhatTheInstrumentSaid)
{
    // A record with no read-back yet is neither unknown nor complete, so channelUnknown is not
    // simply the opposite of complete.
    InstrumentRecord record;
    EXPECT_TRUE(record.image().isEmpty()) << "nothing read yet";
    EXPECT_FALSE(record.channelUnknown(1)) << "a window never read back is not hatched";
    EXPECT_FALSE(record.complete());

    readAll(record);
    EXPECT_TRUE(record.complete());
    QStringList image = record.image();
    ASSERT_EQ(image.size(), 2 + 98);
    EXPECT_EQ(image[2], ":PULS0:RES 1");
    EXPECT_TRUE(image.contains(":PULS1:DEL 1"));

    // The value queued differs from the "1" that was read, so the image check below can tell which
    // of the two it holds.
    record.queued(kDelay1, "0.000002000", kScript7);
    record.written(kDelay1);
    // A failed read takes the setting's line out of the image instead of leaving the old value
    // there: 98 settings become 97, and the two heading lines stay.
    record.readFailed(kPolarity1);
    image = record.image();
    EXPECT_EQ(image.size(), 2 + 97);
    EXPECT_TRUE(image.contains(":PULS1:DEL 1")) << "what was read, not what was sent";
    EXPECT_TRUE(image.filter(":PULS1:POL").isEmpty());
    // The delay was Sent at this point with its earlier reading still in the image; a possible
    // change drops that reading as well.
    record.mayHaveChanged(kDelay1, kScript7);
    EXPECT_FALSE(record.image().contains(":PULS1:DEL 1")) << "no longer known";
    // Queued and written again, so that there is a sent value to show with no reading behind it.
    record.queued(kDelay1, "0.000002000", kScript7);
    record.written(kDelay1);
    // What the panel shows: the image and the line sent since.
    EXPECT_EQ(record.shownLines().last(), ":PULS1:DEL 0.000002000");
    EXPECT_EQ(record.entry(kDelay1).origin, kScript7);
    EXPECT_EQ(originText(record.entry(kDelay1).origin), "script 7");
    // The lookup goes by kind of source: Source::Script finds the line of script 7 without naming
    // its number.
    EXPECT_EQ(record.unconfirmed(Source::Script), QList<SettingKey>{kDelay1});
    EXPECT_TRUE(record.unconfirmed(Source::SettingsFile).isEmpty());

    // The text differs from the line sent, "2E-6" against "0.000002000", and still confirms it.
    // The image takes the wording of the reading, not of the line.
    record.read(kDelay1, "2E-6");
    EXPECT_TRUE(record.image().contains(":PULS1:DEL 2E-6"));
    EXPECT_TRUE(record.unconfirmed(Source::Script).isEmpty());
    EXPECT_FALSE(record.complete()) << "the polarity is still not read";
}

// lineQueued numbers the lines for one setting, and the entry keeps the latest number. Whoever
// holds a number can compare it with entry().lines to see whether a later line has been queued
// since: here first no longer matches and second does.
TEST(InstrumentRecord, LinesQueuedCountSoThatOnlyTheLastIsFollowed)
{
    InstrumentRecord record;
    EXPECT_FALSE(record.hasValue(kDelay1));
    const int first = record.lineQueued(kDelay1);
    const int second = record.lineQueued(kDelay1);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(record.entry(kDelay1).lines, second);
    EXPECT_FALSE(record.hasValue(kDelay1)) << "a line waiting shows nothing yet";
    // Counting a line and recording its value are two steps: only queued gives the setting
    // something to show.
    record.queued(kDelay1, "2E-6", {Source::Terminal});
    EXPECT_TRUE(record.hasValue(kDelay1));
    // A change of instrument clears the value but keeps the count. Starting again from zero would
    // hand out numbers that earlier lines already hold.
    record.identityChanged();
    EXPECT_EQ(record.entry(kDelay1).lines, second) << "a later line still outnumbers";
    EXPECT_FALSE(record.hasValue(kDelay1));
}

TEST(InstrumentRecord, TheRunStateIsWhatWasSentUntilAPollAnswers)
{
    // The later of a sent command and a poll decides what is shown. The origin tells whose word it
    // is: the sender's, or ReadBack when the poll brought the news.
    const struct {
        const char *name;
        std::function<void(InstrumentRecord &)> events;
        bool shown;
        Source origin;
    } cases[] = {
        {"nothing known: stopped", [](InstrumentRecord &) {}, false, Source::None},
        {"Run sent", [](InstrumentRecord &r) { r.runSent(true, kOperator); }, true,
         Source::Operator},
        {"Run sent, the poll says it runs",
         [](InstrumentRecord &r) {
             // A poll that agrees leaves the origin alone, so the operator is still named as the
             // one who started it.
             r.runSent(true, kOperator);
             r.runRead(true);
         },
         true, Source::Operator},
        {"Run sent, the poll says stopped: the instrument's word holds",
         [](InstrumentRecord &r) {
             // The same two calls as in the case below but in the opposite order, and with the
             // opposite result: here the poll comes last and overrides both the state and the
             // origin.
             r.runSent(true, kScript7);
             r.runRead(false);
         },
         false, Source::ReadBack},
        {"a script's Run written, not yet polled",
         [](InstrumentRecord &r) {
             r.runRead(false);
             r.runSent(true, kScript7);
         },
         true, Source::Script},
        {"started behind the panel", [](InstrumentRecord &r) { r.runRead(true); }, true,
         Source::ReadBack},
        {"another instrument: nothing known",
         [](InstrumentRecord &r) {
             r.runRead(true);
             // Gives the record an identity as well, so the change has both a run state and an
             // identity to forget.
             r.identityRead(TIdentity{"VTL", "K40", 40123, "1.0.0", "1.25", 1});
             r.identityChanged();
         },
         false, Source::None},
    };
    for (const auto &c : cases) {
        InstrumentRecord record;
        c.events(record);
        EXPECT_EQ(record.run().shown(), c.shown) << c.name;
        // Only the kind of source is compared, so the script number is not checked here.
        EXPECT_EQ(record.run().origin.source, c.origin) << c.name;
    }
    InstrumentRecord record;
    record.identityRead(TIdentity{"VTL", "K40", 40123, "1.0.0", "1.25", 1});
    // An assertion, because the next line dereferences the optional.
    ASSERT_TRUE(record.identity());
    EXPECT_EQ(record.identity()->InstrumentSerial, 40123);
    record.identityChanged();
    EXPECT_FALSE(record.identity()) << "another instrument: who it is is asked anew";
}

TEST(LineFollow, WhichLinesAreFollowedHow)
{
    const LineFollow full = LineFollow::fullReadBack();
    const LineFollow nothing = LineFollow::nothing();
    // A short name for the function that makes the follow-up for a single setting, to keep the
    // rows readable.
    const auto setting = LineFollow::query;
    // Whatever is not recognised falls to the full read-back, which costs time but cannot miss a
    // change. So two settings joined in one line give full even though each maps alone, and a
    // query joined with a setting does too, while two joined queries give nothing. The value is
    // not judged for a setting: POL MAYBE is still queried, because the answer tells what the
    // instrument made of it. For the run state it is: STAT maybe gives nothing.
    const struct {
        const char *line;
        LineFollow follow;
    } cases[] = {
        // A setting the panel maps: one query of exactly that setting.
        {":PULS1:POL INV", setting(kPolarity1)},
        {"  :puls1:del 0.000001 ", setting(kDelay1)},
        {":PULS6:MUX 5", setting(SettingKey::of(6, ChannelCmd::Mux))},
        {":PULS3:OUTP:AMPL 2.5", setting(SettingKey::of(3, ChannelCmd::Amplitude))},
        {":PULS0:PER 0.001", setting(kPeriod)},
        {":PULS0:EXT:MOD TRIG", setting(SettingKey::of(SystemCmd::ExtMode))},
        {":PULS0:EXT:MODE TRIG", setting(SettingKey::of(SystemCmd::ExtMode))},
        {":SYST:UPD:AUTO 0", setting(SettingKey::of(SystemCmd::SyncUpdateAuto))},
        {":PULS1:POL MAYBE", setting(kPolarity1)},
        {":PULS1:DEL", setting(kDelay1)},
        // Plain queries change nothing.
        {":PULS1:DEL?", nothing},
        {"*IDN?", nothing},
        {":PULS1:DEL?;:PULS2:DEL?", nothing},
        {"", nothing},
        {"   ", nothing},
        // Lines of the command set that change no setting shown.
        {"*SAV 1", nothing},
        {":PULS0:COUN:CL", nothing},
        {":SYST:UPD:EX", nothing},
        // Run and stop: the button.
        {":PULS0:STAT ON", LineFollow::runState(true)},
        {":puls0:stat 0 ", LineFollow::runState(false)},
        {":PULS0:STAT maybe", nothing},
        // A recall, and whatever the panel cannot map: everything.
        {"*RCL 3", full},
        {"*rcl 0", full},
        {"*RST", full},
        {":PULS1:POL INV;:PULS2:POL INV", full},
        {":PULS1:DEL?;:PULS1:POL INV", full},
        {":PULSE1:POLARITY INV", full},
        {"PULS1:POL INV", full},
        {":PULS7:DEL 0.000001", full},
        {":SYST:COMM:USB:ECH ON", full},
    };
    for (const auto &c : cases)
        EXPECT_EQ(followOf(QString::fromLatin1(c.line)), c.follow) << c.line;
}
