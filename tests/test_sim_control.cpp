// The simulator's fault control lines: what each means, and what is refused.
#include <gtest/gtest.h>

#include "simulator/SimControl.h"

using sim::ControlCommand;
using Kind = ControlCommand::Kind;

// Each line is parsed on its own, without a simulator, and compared by kind, number and text.
TEST(SimControl, LinesAndWhatTheyAskFor)
{
    struct Case {
        const char *line;
        Kind kind;
        int number;
        const char *text;
    };
    // Times are in milliseconds; late-once falls back to 2500 when none is given. A serial number
    // stays text, so its number is 0. For move the port goes into text and the time into number,
    // 800 by default. The dump path runs to the end of the line, so it may hold spaces.
    const Case cases[] = {
        {"silent on", Kind::Silent, 1, ""},
        {"  silent   off ", Kind::Silent, 0, ""},
        {"delay 150", Kind::Delay, 150, ""},
        {"delay 0", Kind::Delay, 0, ""},
        {"late-once", Kind::LateOnce, 2500, ""},
        {"late-once 3000", Kind::LateOnce, 3000, ""},
        {"hangup 800", Kind::HangUp, 800, ""},
        {"POWER-CYCLE", Kind::PowerCycle, 0, ""},
        {"serial 99999", Kind::Serial, 0, "99999"},
        {"model X99", Kind::Model, 0, "X99"},
        {"garble-once", Kind::GarbleOnce, 0, ""},
        {"truncate-once", Kind::TruncateOnce, 0, ""},
        {"misfit-once", Kind::MisfitOnce, 0, ""},
        {"run on", Kind::RunKey, 1, ""},
        {"run off", Kind::RunKey, 0, ""},
        {"stray", Kind::Stray, 0, ""},
        {"dump /tmp/a b/state.json", Kind::Dump, 0, "/tmp/a b/state.json"},
        {"on clear", Kind::OnClear, 0, ""},
        {"move 7", Kind::Move, 800, "7"},
        {"move 12 2500", Kind::Move, 2500, "12"},
    };
    for (const Case &c : cases) {
        // A new object for each line, so no field can pass on what an earlier line left in it.
        ControlCommand got;
        QString error;
        // Stops the test at a refused line, because the fields checked below would then mean
        // nothing.
        ASSERT_TRUE(sim::parseControlLine(c.line, &got, &error))
            << c.line << ": " << error.toStdString();
        EXPECT_EQ(got.kind, c.kind) << c.line;
        EXPECT_EQ(got.number, c.number) << c.line;
        EXPECT_EQ(got.text, QByteArray(c.text)) << c.line;
    }
}

TEST(SimControl, TriggersNameAHeaderAndWhatHitsIt)
{
    // The header is expected in capitals, as the trigger stores it; then is the fault it sets off,
    // and number belongs to that fault.
    struct Case {
        const char *line;
        const char *header;
        Kind then;
        int number;
    };
    // Inside a trigger the time for hangup may be left out and becomes 800, while a plain hangup
    // line without one is refused. The word silent gives number 1, the same as "silent on".
    const Case cases[] = {
        {"on :PULS1:SYNC? garble", ":PULS1:SYNC?", Kind::GarbleOnce, 0},
        {"on :puls3:del? TRUNCATE", ":PULS3:DEL?", Kind::TruncateOnce, 0},
        {"on *IDN? late", "*IDN?", Kind::LateOnce, 2500},
        {"on *IDN? late 1200", "*IDN?", Kind::LateOnce, 1200},
        {"on :PULS0:STAT? silent", ":PULS0:STAT?", Kind::Silent, 1},
        {"on :PULS2:WIDT hangup", ":PULS2:WIDT", Kind::HangUp, 800},
        {"on :PULS2:WIDT hangup 3000", ":PULS2:WIDT", Kind::HangUp, 3000},
        {"on :PULS4:WIDT? misfit", ":PULS4:WIDT?", Kind::MisfitOnce, 0},
    };
    for (const Case &c : cases) {
        ControlCommand got;
        QString error;
        ASSERT_TRUE(sim::parseControlLine(c.line, &got, &error))
            << c.line << ": " << error.toStdString();
        // The kind says that this is a trigger; the fault itself is in then, so the two must not
        // be mixed up.
        EXPECT_EQ(got.kind, Kind::On) << c.line;
        EXPECT_EQ(got.text, QByteArray(c.header)) << c.line;
        EXPECT_EQ(got.then, c.then) << c.line;
        EXPECT_EQ(got.number, c.number) << c.line;
    }
    // A received line is matched by its first word, whatever its case.
    EXPECT_EQ(sim::triggerHeader(":puls1:pol INV"), ":PULS1:POL");
    // Spaces around the line are dropped but the question mark stays, so a query and a setting
    // with the same header are separate triggers.
    EXPECT_EQ(sim::triggerHeader("  :PULS1:SYNC?  "), ":PULS1:SYNC?");
}

TEST(SimControl, RefusedLinesSayWhy)
{
    // Covers missing and surplus words, numbers with trailing letters, and values just past a
    // limit, such as 600001 ms or port 101. "on PULS1 garble" lacks the leading colon of a header,
    // and "garble 5" gives a number to a fault that takes none.
    for (const char *line : {"",
                             "silent",
                             "silent maybe",
                             "delay",
                             "delay -1",
                             "delay 600001",
                             "delay 1x",
                             "late-once 1 2",
                             "hangup",
                             "power-cycle now",
                             "serial 1,2",
                             "model",
                             "dump",
                             "garble-once twice",
                             "reboot",
                             "on",
                             "on clear now",
                             "on :PULS1:DEL?",
                             "on PULS1 garble",
                             "on :PULS1:DEL? explode",
                             "on :PULS1:DEL? garble 5",
                             "on :PULS1:DEL? late -1",
                             "move",
                             "move 0",
                             "move 101",
                             "move 7 -1",
                             "move COM7",
                             "on :PULS1:DEL? hangup 600001"}) {
        ControlCommand got;
        // Empty for each line, so the check below needs a reason written for this very refusal.
        QString error;
        EXPECT_FALSE(sim::parseControlLine(line, &got, &error)) << line;
        EXPECT_FALSE(error.isEmpty()) << line;
    }
}
