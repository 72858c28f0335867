/*
 * Checks the communication log that a menu item of the form switches on and off. The tests call
 * the menu's click handler, cause exchanges through Initialize() or a queued command and a tick,
 * and then read the file back from disk. The log goes to the current directory, which belongs to
 * the whole process like the LoggingEnabled flag, so the fixture must restore both after each
 * test.
 */
#include "panelfixture.h"

#include "link/CommLog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

// Lines keep their '\r', which the check for CR LF ends relies on. A file that cannot be opened
// gives an empty list, just as an empty one does.
QList<QByteArray> fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    // Splitting "a\r\nb\r\n" gives three pieces, the last one empty; dropping it makes the size
    // the number of lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// The log lies in the current directory; each test runs in a folder of its own.
class LogMenu : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        oldCurrent = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
    }
    void TearDown() override
    {
        // The click toggles, so it is made only while logging is on, and before the base class
        // takes down the form.
        if (LoggingEnabled)
            form->EnableLoggingMenuClick(form->EnableLoggingMenu);
        QDir::setCurrent(oldCurrent);
        PanelFixture::TearDown();
    }
    QString logPath() const { return folder.filePath("VTLK40LogFile.txt"); }

    QTemporaryDir folder;
    QString oldCurrent;
};

TEST_F(LogMenu, ReadBackLogsNinetyNineExchangesEachOnDiskAtOnce)
{
    form->EnableLoggingMenuClick(form->EnableLoggingMenu);
    ASSERT_TRUE(LoggingEnabled);
    EXPECT_TRUE(form->EnableLoggingMenu->isChecked());

    form->Initialize();
    // Read while logging is still on: every line is already in the file.
    const QList<QByteArray> lines = fileLines(logPath());
    // One header line and a Sent and Received pair for each of 99 exchanges make 199. Stopping
    // here on any other size also keeps lines[i + 1] below within the list.
    ASSERT_EQ(lines.size(), 1 + 2 * 99);
    EXPECT_TRUE(lines[0].startsWith("K40 Communication Log File ")) << lines[0].toStdString();
    for (int i = 1; i < lines.size(); i += 2) {
        EXPECT_TRUE(lines[i].startsWith("Sent    (")) << lines[i].toStdString();
        EXPECT_TRUE(lines[i + 1].startsWith("Received(")) << lines[i + 1].toStdString();
    }
    for (const QByteArray &line : lines)
        EXPECT_TRUE(line.endsWith('\r')) << "CR LF ends";

    form->EnableLoggingMenuClick(form->EnableLoggingMenu);
    EXPECT_FALSE(LoggingEnabled);
    EXPECT_FALSE(form->EnableLoggingMenu->isChecked());
    form->QueuedCommandToPort(":PULS1:STAT 1");
    tick();
    EXPECT_EQ(fileLines(logPath()).size(), lines.size()) << "nothing written while off";

    form->EnableLoggingMenuClick(form->EnableLoggingMenu);
    EXPECT_EQ(fileLines(logPath()).size(), 1) << "switched on again: a new file";
}

TEST_F(LogMenu, ClosingTheWindowEndsTheLog)
{
    form->EnableLoggingMenuClick(form->EnableLoggingMenu);
    form->QueuedCommandToPort(":PULS1:STAT 1");
    tick();
    form->close();
    // The header and one pair: closing the window must not add a line or lose one.
    ASSERT_EQ(fileLines(logPath()).size(), 3);
    form->QueuedCommandToPort(":PULS2:STAT 1");
    tick();
    EXPECT_EQ(fileLines(logPath()).size(), 3);
}

TEST_F(LogMenu, UnwritableFolderSwitchesLoggingBackOff)
{
    // A current directory that no longer exists refuses every new file, even
    // to root, whom permissions would not stop.
    QTemporaryDir gone;
    ASSERT_TRUE(QDir::setCurrent(gone.path()));
    // Removed while it is the current directory, so the log has nowhere to be created.
    ASSERT_TRUE(gone.remove());

    form->EnableLoggingMenuClick(form->EnableLoggingMenu);
    EXPECT_FALSE(LoggingEnabled);
    EXPECT_FALSE(form->EnableLoggingMenu->isChecked());
    EXPECT_EQ(platform.messages, QStringList{kLogCannotBeWritten});
}
