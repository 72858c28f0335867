#include "link/CommLog.h"
#include "otheruser.h"
#include "platform/ScriptedPlatform.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

class CommLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        LoggingEnabled = false;
    }
    void TearDown() override
    {
        QDir::setCurrent(previous);
        LoggingEnabled = false;
    }
    QByteArray contents() const
    {
        QFile file(dir.filePath("VTLK40LogFile.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    ScriptedPlatform scripted;
    ScriptedPlatformScope scope{scripted};
    QTemporaryDir dir;
    QString previous;
};

} // namespace

TEST_F(CommLogTest, SwitchingOnCreatesTheFileAnewWithItsHeader)
{
    CommLog log;
    EXPECT_TRUE(contents() == "<missing>"); // not touched before logging is on
    EXPECT_TRUE(ToggleLogging(log));
    EXPECT_TRUE(LoggingEnabled);
    log.writeLine("Sent    (12:00:00.000): *IDN?");
    log.writeLine(QString::fromLatin1("Received(12:00:00.001): 5 \xb5s"));
    // Flushed line by line: the file holds them while logging is still on.
    const QList<QByteArray> lines = contents().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("K40 Communication Log File "));
    EXPECT_TRUE(lines[0].endsWith('\r'));
    // Date "," time as hh:mm:ss: no time zone or other word after it.
    EXPECT_TRUE(QRegularExpression("^K40 Communication Log File [^,]+,\\d\\d:\\d\\d:\\d\\d\r$")
                    .match(QString::fromLatin1(lines[0]))
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Sent    (12:00:00.000): *IDN?\r");
    EXPECT_EQ(lines[2], "Received(12:00:00.001): 5 \xb5s\r"); // one byte per character
    EXPECT_EQ(lines[3], "");

    EXPECT_FALSE(ToggleLogging(log));
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(contents().count('\n'), 3); // kept when switched off

    EXPECT_TRUE(ToggleLogging(log)); // on again: a new, empty log
    EXPECT_EQ(contents().count('\n'), 1);
    EXPECT_TRUE(scripted.messages.isEmpty());
}

TEST_F(CommLogTest, UnwritableLocationSwitchesLoggingOffWithAMessage)
{
    // A directory in the file's place cannot be opened for writing, even by root.
    ASSERT_TRUE(QDir(dir.path()).mkdir("VTLK40LogFile.txt"));
    CommLog log;
    EXPECT_FALSE(ToggleLogging(log));
    EXPECT_FALSE(LoggingEnabled);
    EXPECT_EQ(scripted.messages, QStringList{kLogCannotBeWritten});
    EXPECT_EQ(kLogCannotBeWritten, "Log file cannot be written to. Please run program from "
                                   "writable location. Logging will be disabled.");

    // A full disk when the header is written is the same failure.
    CommLog full("/dev/full");
    EXPECT_FALSE(full.start());
}

// The log's name is fixed and its folder may be writable by others: a link
// there must not make switching logging on empty (or create) another file,
// nor a FIFO hold the window.
TEST_F(CommLogTest, ALinkOrAFifoAtTheNameIsRefusedAndLeftAlone)
{
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("results.csv");
    const QString absent = elsewhere.filePath("created.txt");
    const QString name = dir.filePath("VTLK40LogFile.txt");
    const struct {
        const char *what;
        std::function<bool()> make;
        const char *reason;
    } cases[] = {
        {"link to a file", [&] { return QFile::link(victim, name); }, "is a symbolic link"},
        {"dangling link", [&] { return QFile::link(absent, name); }, "is a symbolic link"},
        {"hard link to a file",
         [&] {
             return ::link(QFile::encodeName(victim).constData(),
                           QFile::encodeName(name).constData()) == 0;
         },
         "has another name (a hard link)"},
        {"FIFO with a reader",
         [&] { return ::mkfifo(QFile::encodeName(name).constData(), 0600) == 0; },
         "is not a plain file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeTestFile(victim, "precious\n"));
        QFile::remove(name);
        ASSERT_TRUE(c.make());
        // A reader on the FIFO, so that a writer's open would succeed.
        const int reader = QFileInfo(name).isSymLink() || QFileInfo(name).isFile()
                               ? -1
                               : ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK);
        scripted.messages.clear();

        CommLog log;
        EXPECT_FALSE(ToggleLogging(log));
        EXPECT_FALSE(LoggingEnabled);
        EXPECT_FALSE(log.isOpen());
        ASSERT_EQ(scripted.messages.size(), 1);
        EXPECT_TRUE(scripted.messages[0].contains(c.reason)) << scripted.messages[0].toStdString();
        EXPECT_TRUE(scripted.messages[0].contains(name)) << scripted.messages[0].toStdString();
        EXPECT_TRUE(scripted.messages[0].endsWith("Logging will be disabled."));
        EXPECT_EQ(readTestFile(victim), "precious\n");
        EXPECT_FALSE(QFile::exists(absent));
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing written into the FIFO";
            ::close(reader);
        }
    }
}

// On a shared machine the working folder may hold a log another user made,
// open to all: written into, it would show them every exchange.
TEST_F(CommLogTest, AFileOfAnotherUserIsRefusedAndLeftAlone)
{
    const QString noOther = otherUserUnavailable();
    if (!noOther.isEmpty())
        GTEST_SKIP() << noOther.toStdString();
    const QByteArray folder = QFile::encodeName(dir.path());
    ::chmod(folder.constData(), 0777);
    const QString name = dir.filePath("VTLK40LogFile.txt");
    ASSERT_TRUE(runAsNobody("sh", {"-c", "umask 0; echo theirs > '" + name + "'"}));
    ::chmod(folder.constData(), 0700); // the file stays theirs
    CommLog log;
    EXPECT_FALSE(ToggleLogging(log));
    EXPECT_FALSE(log.isOpen());
    ASSERT_EQ(scripted.messages.size(), 1);
    EXPECT_TRUE(scripted.messages[0].contains("belongs to another user"))
        << scripted.messages[0].toStdString();
    EXPECT_EQ(readTestFile(name), "theirs\n");
}
