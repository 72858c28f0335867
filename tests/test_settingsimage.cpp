/*
 * Pins down, as exact text, the lines a saved settings file is made of and the differences found
 * between two lists of such lines. An identity and a port go through the caption into the identity
 * lines, while the date line, the comment test and the byte form are checked apart. The expected
 * strings are spelled out and not computed, so a change of spacing or spelling in the output shows
 * up as a failure. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "persistence/SettingsDiff.h"
#include "persistence/SettingsImage.h"

#include <QRegularExpression>

namespace
{

TIdentity identity(const QString &maker, const QString &model, int serial)
{
    TIdentity id;
    id.InstrumentMaker = maker;
    id.InstrumentModel = model;
    id.InstrumentSerial = serial;
    id.FirmwareVersion = QStringLiteral("2.1.0");
    id.FpgaVersion = QStringLiteral("1.3.2");
    return id;
}

TEST(SettingsImage, CaptionNamesTheMakerOnlyForVtl)
{
    struct Case {
        const char *maker;
        const char *model;
        int serial;
        int port;
        const char *caption;
    };
    // The maker must match exactly: "Vtl" and "VTL " with its trailing space both count as
    // unknown. An empty model leaves its place empty, hence three spaces in a row.
    const Case cases[] = {
        {"VTL", "K40", 40123, 5, "Vostrel Model K40  Serial Number: 40123 ComPort: 5"},
        {"Vtl", "K40", 1, 12, "Unknown Model K40  Serial Number: 1 ComPort: 12"},
        {"VTL ", "K40", 1, 1, "Unknown Model K40  Serial Number: 1 ComPort: 1"},
        {"", "", 0, 3, "Unknown Model   Serial Number: 0 ComPort: 3"},
        {"ACME", "K41", -7, 100, "Unknown Model K41  Serial Number: -7 ComPort: 100"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(instrumentCaption(identity(c.maker, c.model, c.serial), c.port), c.caption)
            << c.maker;
    // A device path is anyone's choice of name; in a saved file's header a
    // line break would start a line that a restore sends.
    EXPECT_EQ(instrumentCaption(identity("VTL", "K40", 1), "/dev/serial/by-id/k\n:PULS0:STAT 1"),
              "Vostrel Model K40  Serial Number: 1 ComPort: /dev/serial/by-id/k\\n:PULS0:STAT 1");
}

TEST(SettingsImage, IdentityLinesFollowTheCaption)
{
    const TIdentity id = identity("VTL", "K40", 40123);
    EXPECT_EQ(settingsImageIdentityLines(instrumentCaption(id, 5), id),
              (QStringList{"// Vostrel Model K40  Serial Number: 40123 ComPort: 5",
                           "// Serial Number: 40123", "// Firmwar Version: 2.1.0",
                           "// FPGA Version: 1.3.2"}));
}

// The time is hh:mm:ss, whatever the operator's locale would add (a time
// zone): stored files and scripts read this line.
TEST(SettingsImage, DateLineIsACommentWithDateCommaTime)
{
    // Hour, minute and second are single digits, so a missing leading zero would fail the check on
    // 04:05:07.
    const QString line = settingsImageDateLine(QDateTime(QDate(2024, 3, 9), QTime(4, 5, 7)));
    EXPECT_TRUE(isSettingsCommentLine(line));
    EXPECT_TRUE(line.startsWith("// ")) << line.toStdString();
    EXPECT_EQ(line.count(','), 1) << line.toStdString();
    EXPECT_TRUE(line.endsWith(",04:05:07")) << line.toStdString();
}

TEST(SettingsImage, CommentsAreLinesHoldingTwoSlashesAnywhere)
{
    EXPECT_TRUE(isSettingsCommentLine("// FPGA Version: 1.3.2"));
    EXPECT_TRUE(isSettingsCommentLine(":PULS1:DEL 0 // note"));
    EXPECT_FALSE(isSettingsCommentLine(":PULS0:PER 2.5E-7"));
    EXPECT_FALSE(isSettingsCommentLine("/ /"));
}

TEST(SettingsImage, FileFormIsEightBitWithCrLfAndNoByteOrderMark)
{
    // The accented letter must come out as the single byte E9, where UTF-8 would give two. An
    // empty line still gets its line end.
    EXPECT_EQ(settingsFileBytes({"// Caf\u00e9", ":PULS0:RES 4", ""}),
              QByteArray("// Caf\xe9\r\n:PULS0:RES 4\r\n\r\n"));
    EXPECT_TRUE(settingsFileBytes({}).isEmpty());
}

} // namespace

TEST(SettingsDiff, OnlyChangedSettingsInTheOrderOfNowThenThoseGone)
{
    const QStringList before{"// 15.12.2026,10:00:00", ":PULS0:PER 0.001000000",
                             ":PULS1:DEL 0.000000100", ":PULS1:STAT 1", ":PULS2:WCO 3"};
    const QStringList now{
        ":PULS1:STAT 0", ":PULS0:PER 0.001000000", ":PULS1:DEL 0.000000000", ":PULS3:MUX 4", "",
        ":PULS1:STAT 0"};
    // The order follows the new list: STAT comes first and once, though given twice. The unchanged
    // PER, the comment and the empty line yield nothing. MUX is new, so its old value is empty;
    // WCO is gone, so it comes last with an empty new value.
    const QList<SettingDifference> expected{
        {":PULS1:STAT", "1", "0"},
        {":PULS1:DEL", "0.000000100", "0.000000000"},
        {":PULS3:MUX", "", "4"},
        {":PULS2:WCO", "3", ""},
    };
    EXPECT_EQ(settingsDifferences(before, now), expected);
    EXPECT_TRUE(settingsDifferences(now, now).isEmpty());
    // A setting given twice counts with its last value.
    EXPECT_TRUE(
        settingsDifferences({":PULS1:STAT 1", ":PULS1:STAT 0"}, {":PULS1:STAT 0"}).isEmpty());
}
