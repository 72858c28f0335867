#include "platform/NumberFormat.h"
#include "platform/Platform.h"
#include "platform/PortMap.h"
#include "platform/ScriptedPlatform.h"

#include <QDialog>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Platform, ScriptedAnswersInTurnAndRecordsWhatWasShown)
{
    ScriptedPlatform scripted;
    ScriptedPlatformScope scope(scripted);
    scripted.answers = {MsgButton::Retry, MsgButton::Abort};
    scripted.keyQueue[HeldKey::LeftShift] = {false, true};

    EXPECT_EQ(
        platform().messageDlg("first", MsgKind::Warning, {MsgButton::Abort, MsgButton::Retry}),
        MsgButton::Retry);
    EXPECT_EQ(platform().messageDlg("second", MsgKind::Warning, {}), MsgButton::Abort);
    EXPECT_EQ(platform().messageDlg("third", MsgKind::Warning, {}), MsgButton::None);
    platform().showMessage("plain");
    EXPECT_EQ(scripted.messages, QStringList({"first", "second", "third", "plain"}));
    EXPECT_EQ(scripted.shown.first().buttons,
              QList<MsgButton>({MsgButton::Abort, MsgButton::Retry}));

    EXPECT_FALSE(platform().keyHeld(HeldKey::LeftShift));
    EXPECT_TRUE(platform().keyHeld(HeldKey::LeftShift));
    EXPECT_FALSE(platform().keyHeld(HeldKey::LeftShift));
    EXPECT_FALSE(platform().keyHeld(HeldKey::Space));

    QDialog dialog;
    dialog.setWindowTitle("Pick");
    scripted.dialogHandlers.append([](QDialog &) { return int(QDialog::Accepted); });
    EXPECT_EQ(platform().execDialog(dialog), QDialog::Accepted);
    EXPECT_EQ(platform().execDialog(dialog), QDialog::Rejected);
    EXPECT_EQ(scripted.dialogTitles, QStringList({"Pick", "Pick"}));

    EXPECT_TRUE(platform().restartSelf());
    EXPECT_EQ(scripted.restartCount, 1);
}

TEST(Platform, DesktopKnowsItsVersionAndNoKeysWithoutX11)
{
    setPlatform(nullptr);
    EXPECT_EQ(platform().fileVersion(), "1.2.3.0");
    EXPECT_FALSE(platform().keyHeld(HeldKey::Space)); // offscreen: never held
}

TEST(Platform, PortDirectoryNamesEachPort)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("COM3")));
    qputenv("VTLK40_PORT_DIR", dir.path().toLocal8Bit());
    EXPECT_EQ(defaultPortDevice(3), dir.filePath("COM3"));
    EXPECT_EQ(defaultPortDevice(100), dir.filePath("COM100"));
    EXPECT_TRUE(defaultPortDevice(0).isEmpty());
    EXPECT_TRUE(defaultPortDevice(101).isEmpty());
    qunsetenv("VTLK40_PORT_DIR");
}

TEST(Platform, NumberFormatIgnoresTheUserLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    fixProcessNumberFormat();
    EXPECT_EQ(QLocale().toString(1.5), "1.5");
    EXPECT_EQ(QString::number(0.25), "0.25");
    EXPECT_EQ(groupThousands(1234567), "1,234,567");
    EXPECT_EQ(groupThousands(-1000), "-1,000");
    EXPECT_EQ(groupThousands(999), "999");
}
