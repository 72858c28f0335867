// The simulator's fault control lines: what each means, and what is refused.
#include <gtest/gtest.h>

#include "simulator/SimControl.h"

using sim::ControlCommand;
using Kind = ControlCommand::Kind;

TEST(SimControl, LinesAndWhatTheyAskFor)
{
    struct Case {
        const char *line;
        Kind kind;
        int number;
        const char *text;
    };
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
        {"dump /tmp/a b/state.json", Kind::Dump, 0, "/tmp/a b/state.json"},
    };
    for (const Case &c : cases) {
        ControlCommand got;
        QString error;
        ASSERT_TRUE(sim::parseControlLine(c.line, &got, &error))
            << c.line << ": " << error.toStdString();
        EXPECT_EQ(got.kind, c.kind) << c.line;
        EXPECT_EQ(got.number, c.number) << c.line;
        EXPECT_EQ(got.text, QByteArray(c.text)) << c.line;
    }
}

TEST(SimControl, RefusedLinesSayWhy)
{
    for (const char *line : {"", "silent", "silent maybe", "delay", "delay -1", "delay 600001",
                             "delay 1x", "late-once 1 2", "hangup", "power-cycle now", "serial 1,2",
                             "model", "dump", "garble-once twice", "reboot"}) {
        ControlCommand got;
        QString error;
        EXPECT_FALSE(sim::parseControlLine(line, &got, &error)) << line;
        EXPECT_FALSE(error.isEmpty()) << line;
    }
}
