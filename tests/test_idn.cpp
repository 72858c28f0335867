#include <gtest/gtest.h>

#include "protocol/Identity.h"

#include <ostream>

namespace
{

const TIdentity kOld{"OLD", "OLDM", 77, "9.9.9", "8.8", 9};

struct IdnCase {
    const char *reply;
    TIdentity expected;
};

void PrintTo(const IdnCase &c, std::ostream *os)
{
    *os << '"' << c.reply << '"';
}

class Idn : public ::testing::TestWithParam<IdnCase>
{
};

TEST_P(Idn, ParsesOverPreviousIdentity)
{
    const IdnCase &c = GetParam();
    const TIdentity got = parseIdnReply(QString::fromLatin1(c.reply), kOld);
    EXPECT_EQ(got.InstrumentMaker, c.expected.InstrumentMaker);
    EXPECT_EQ(got.InstrumentModel, c.expected.InstrumentModel);
    EXPECT_EQ(got.InstrumentSerial, c.expected.InstrumentSerial);
    EXPECT_EQ(got.FirmwareVersion, c.expected.FirmwareVersion);
    EXPECT_EQ(got.FpgaVersion, c.expected.FpgaVersion);
    EXPECT_EQ(got.FirmwareMajor, c.expected.FirmwareMajor);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Idn,
    ::testing::Values(
        IdnCase{"VTL,K40,12345,2.1.0-1.2.3.4", {"VTL", "K40", 12345, "2.1.0", "1.2.3.4", 2}},
        // trailing blanks and control characters go, before commas too
        IdnCase{"VTL  ,K40 \t,12345 ,1.0.0 -1.25\r\n", {"VTL", "K40", 12345, "1.0.0", "1.25", 1}},
        // leading blanks stay part of the field
        IdnCase{" VTL, K40,1,1.0.0-1.25", {" VTL", " K40", 1, "1.0.0", "1.25", 1}},
        // 10 characters clear the identity but keep FirmwareMajor; 11 are parsed
        IdnCase{"VTL,K40,1,", {"", "", 0, "", "", 9}},
        IdnCase{"VTL,K40,1,1", {"VTL", "K40", 1, "", "1", 0}},
        IdnCase{"VTL,K40,1,   \r", {"", "", 0, "", "", 9}}, IdnCase{"", {"", "", 0, "", "", 9}},
        // a serial that is not a number stops after the model
        IdnCase{"VTL,K40,12a45,1.0.0-1.25", {"VTL", "K40", 77, "9.9.9", "8.8", 9}},
        IdnCase{"VTL,K40,99999999999,1.0.0-1.25", {"VTL", "K40", 77, "9.9.9", "8.8", 9}},
        // no commas at all: maker and model empty, stop at the serial
        IdnCase{"HELLO WORLD THERE", {"", "", 77, "9.9.9", "8.8", 9}},
        // firmware without a point, without a hyphen, or not numeric: major 0
        IdnCase{"ACME,X9,5,V2-1.0", {"ACME", "X9", 5, "V2", "1.0", 0}},
        IdnCase{"ACME,X9,5,12-1.0", {"ACME", "X9", 5, "12", "1.0", 0}},
        IdnCase{"ACME,X9,5,3.1.4", {"ACME", "X9", 5, "", "3.1.4", 0}},
        IdnCase{"ACME,X9,5,rev.B-7", {"ACME", "X9", 5, "rev.B", "7", 0}},
        IdnCase{"VTL,K40,-3,10.2.0-1.1.1", {"VTL", "K40", -3, "10.2.0", "1.1.1", 10}}));

TEST(Identity, ProcessWideFieldsRoundTripAndReset)
{
    setCurrentIdentity(kOld);
    DemoMode = true;
    EXPECT_EQ(InstrumentModel, "OLDM");
    EXPECT_EQ(currentIdentity(), kOld);
    resetIdentity();
    EXPECT_EQ(currentIdentity(), TIdentity{});
    EXPECT_FALSE(DemoMode);
}

} // namespace
