/*
 * Checks how settings files are split, written, read and refused, how a file is compared with the
 * panel, and how the save and restore menu entries use all this. The plain tests call the file
 * functions on temporary folders. The fixture tests queue file names and dialog answers in the
 * fake platform, click a menu entry, then compare the lines that reached the simulated instrument.
 * Names and answers must be queued before the click, since the click handler runs the whole
 * operation. newWireLines() gives the lines since it was last asked, so each call also marks where
 * the next check begins.
 */
#include "panelfixture.h"

#include "persistence/RestorePreview.h"
#include "persistence/SettingsFile.h"
#include "persistence/SettingsImage.h"
#include "tools/MessageInfo.h"
#include "tools/RestorePreviewDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include "widgets/TerminalList.h"
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <future>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A file that cannot be opened gives the same empty result as an empty file, so comparisons with
// expected bytes need those bytes to be non-empty to prove that the file exists.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT here leaves only this helper; the calling test goes on. Truncating matters
// because several tests write shorter contents over longer ones at the same path.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Limits the size of every file this process writes, as a full disk would;
// works also for root, whom permissions do not stop.
class FileSizeLimit
{
public:
    // The signal is ignored before the limit is set: by default SIGXFSZ ends the process, but when
    // ignored the write fails with an error that the code under test can report. Only the soft
    // limit is lowered. The hard limit stays, so the destructor may raise the soft one again
    // without special rights.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit goes first and the handler second, so there is no moment when the limit holds and
    // the signal could end the process.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // Both limits as they were, kept whole so the destructor can put them back and the constructor
    // can copy the hard limit.
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

// One input as raw bytes and the lines expected from it, without their line ends.
struct LinesCase {
    const char *name;
    QByteArray bytes;
    QStringList lines;
};

TEST(SettingsFileLines, SplitLikeTheInstrumentReadsLines)
{
    // A line end closes a line and does not open another: "a\r\nb\r\n" gives two lines, not three,
    // and a lone "\r\n" gives one empty line where an empty file gives none. A blank line has to
    // survive, since a restore sends it as a bare line end.
    const LinesCase cases[] = {
        {"empty file", "", {}},
        {"CR LF ends", "a\r\nb\r\n", {"a", "b"}},
        {"no end after the last line", "a\r\nb", {"a", "b"}},
        {"LF alone", "a\nb\n", {"a", "b"}},
        {"CR alone never stays inside a line", "a\rb\r\n", {"a", "b"}},
        {"one blank line", "\r\n", {""}},
        {"blank line between", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"8-bit bytes kept", "\xe9\xff\r\n", {QString::fromLatin1("\xe9\xff")}},
    };
    for (const LinesCase &c : cases)
        EXPECT_EQ(settingsFileLines(c.bytes), c.lines) << c.name;
}

// The byte e9 must come out as a single byte. Encoded as UTF-8 it would become two, and the file
// would no longer match what was given. The empty string in the list is written as a CR LF of its
// own and read back as an empty line.
TEST(SettingsFile, WritesCrLfLinesAndReadsThemBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    const QStringList lines{"// 1", ":PULS1:DEL 0.001", "", QString::fromLatin1(":PULS2:MOD \xe9")};
    QString error;
    ASSERT_TRUE(writeSettingsFile(path, lines, error)) << error.toStdString();
    EXPECT_EQ(readBytes(path), QByteArray("// 1\r\n:PULS1:DEL 0.001\r\n\r\n:PULS2:MOD \xe9\r\n"));
    QStringList back;
    ASSERT_TRUE(readSettingsFile(path, back, error));
    EXPECT_EQ(back, lines);
}

// In a shared folder another user may have put a link under the chosen name.
TEST(SettingsFile, ALinkAtTheNameIsReplacedNotWrittenThrough)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim.txt");
    writeBytes(victim, "precious");
    const QString path = dir.filePath("settings.txt");
    ASSERT_TRUE(QFile::link(victim, path));
    QString error;
    // The three checks that follow belong together: the link's target keeps its bytes, the name is
    // no longer a link, and the new text is found under that name.
    ASSERT_TRUE(writeSettingsFile(path, {":PULS1:STAT 1"}, error)) << error.toStdString();
    EXPECT_EQ(readBytes(victim), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(readBytes(path), QByteArray(":PULS1:STAT 1\r\n"));
}

// The old file must survive a write that fails part way, so the new text may not touch it until it
// is complete. Both sizes are far above the limit of 64 bytes: a line is 22 characters plus CR LF,
// which makes 4800 bytes for 200 lines and 48000 for 2000.
TEST(SettingsFile, FailedWriteLeavesTheGoodFileAndSaysWhy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("good.txt");
    const QByteArray good = "// the good one\r\n:PULS1:STAT 1\r\n";
    writeBytes(path, good);

    // Small files are written from a buffer at the end, large ones at once.
    for (const int lineCount : {200, 2000}) {
        const QStringList big(lineCount, QStringLiteral(":PULS1:DEL 0.000000250"));
        QString error;
        bool written = true;
        {
            // The inner block ends the limit before anything is checked. Otherwise the limit would
            // also hold for the test's own output when that goes to a file.
            const FileSizeLimit limit(64);
            written = writeSettingsFile(path, big, error);
        }
        EXPECT_FALSE(written) << lineCount;
        EXPECT_TRUE(error.contains("good.txt")) << error.toStdString();
        EXPECT_EQ(readBytes(path), good) << lineCount;
        // The folder must hold the good file and nothing else, so the listing is compared as a
        // whole.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"good.txt"})
            << "no temporary file left behind";
    }
}

// The list starts with an old entry to show that a failed read empties it, and a caller cannot
// take earlier lines for the file's contents. A missing folder is an error for the writer, which
// must name the file.
TEST(SettingsFile, MissingFileAndMissingFolderNameTheFile)
{
    QTemporaryDir dir;
    QStringList lines{"stale"};
    QString error;
    EXPECT_FALSE(readSettingsFile(dir.filePath("none.txt"), lines, error));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(error.contains("none.txt")) << error.toStdString();
    EXPECT_FALSE(writeSettingsFile(dir.filePath("no/such/x.txt"), {"a"}, error));
    EXPECT_TRUE(error.contains("x.txt")) << error.toStdString();
}

// One file content and whether it is read. The refusal is matched as a part of the message, so the
// wording around it may change.
struct ContentsCase {
    const char *name;
    QByteArray bytes;
    const char *refusal; ///< part of the reason; nullptr when the file is read
};

// Files a person writes by hand are read; what no settings file can be is
// refused, with the reason, and nothing of it is kept.
TEST(SettingsFile, OnlyTextOfASettingsFilesSizeIsRead)
{
    // Exactly the longest line allowed. The cases use it as it is and with one more character, so
    // an error of one in the length check shows on either side.
    const QByteArray longest(kSettingsFileMaxLine, 'x');
    QByteArray mebibyte;
    // Fills the file with lines of 1024 bytes, each 1023 slashes and a line feed. They are well
    // under the line limit, so only the total size can decide the case.
    while (mebibyte.size() < kSettingsFileMaxBytes)
        mebibyte += QByteArray(1023, '/') + '\n';
    // The loop stops at or above the limit. This makes sure it landed exactly on it; otherwise the
    // "exactly" and "one byte more" cases would test something else.
    ASSERT_EQ(mebibyte.size(), kSettingsFileMaxBytes);
    const ContentsCase cases[] = {
        {"comments, blank lines, tabs, CR LF, LF, CR and 8-bit text",
         "// by hand\r\n\r\n:PULS1:STAT\t1\n:PULS2:STAT 1\r\xe9\r\n", nullptr},
        {"a line of the longest length", longest + "\r\n", nullptr},
        {"a line one character longer", "// ok\r\n" + longest + "x\r\n",
         "Line 2 is longer than 4096 characters"},
        {"NUL", QByteArray("ab\0c", 4), "line 1 holds the control character 0"},
        {"escape sequence in line 3", "a\nb\r\n\x1b[2J\n", "line 3 holds the control character 27"},
        {"DEL", "a\x7f", "control character 127"},
        {"exactly 1 MiB", mebibyte, nullptr},
        {"one byte more", mebibyte + "x", "larger than 1048576 bytes"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("case.txt");
    for (const ContentsCase &c : cases) {
        writeBytes(path, c.bytes);
        // Filled on purpose, so that a refused file is seen to clear the list.
        QStringList lines{"stale"};
        QString error;
        const bool read = readSettingsFile(path, lines, error);
        EXPECT_EQ(read, c.refusal == nullptr) << c.name << ": " << error.toStdString();
        if (c.refusal) {
            EXPECT_TRUE(lines.isEmpty()) << c.name;
            EXPECT_TRUE(error.contains("case.txt")) << c.name;
            EXPECT_TRUE(error.contains(c.refusal)) << c.name << ": " << error.toStdString();
        }
    }
    QStringList lines;
    QString error;
    // The mixed file is read once more to compare its lines. The tab inside the line is kept, and
    // the CR alone before the last character ends a line, so five lines come back.
    writeBytes(path, cases[0].bytes);
    ASSERT_TRUE(readSettingsFile(path, lines, error));
    EXPECT_EQ(lines, QStringList({"// by hand", "", ":PULS1:STAT\t1", ":PULS2:STAT 1",
                                  QString::fromLatin1("\xe9")}));
}

// A FIFO, a device or a folder is refused without reading a byte, and a FIFO
// without a writer must not hold the program in open().
TEST(SettingsFile, OnlyARegularFileIsOpened)
{
    using namespace std::chrono_literals;
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.txt");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const std::pair<const char *, QString> names[] = {
        {"FIFO", fifo}, {"device", "/dev/null"}, {"folder", dir.path()}};
    for (const auto &[kind, name] : names) {
        // The read runs in a thread of its own, so that a blocked open can be noticed from here.
        // The name is copied under a new name because a structured binding cannot be captured
        // directly in C++17, and the results come back as a pair because the locals end with the
        // thread.
        auto reading = std::async(std::launch::async, [path = name] {
            QStringList lines;
            QString error;
            const bool read = readSettingsFile(path, lines, error);
            return std::make_pair(read, error);
        });
        // Without this way out a blocked read would hang the test for good: both get() and the
        // destructor of a future from std::async wait for the thread. The writer's open does not
        // block; it succeeds while a reader is waiting, and closing it at once gives the reader
        // the end of the file.
        if (reading.wait_for(5s) != std::future_status::ready) {
            // Blocked in open(): give it a writer so the test ends.
            ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << kind << ": the open blocked";
        }
        const auto [read, error] = reading.get();
        EXPECT_FALSE(read) << kind;
        // A folder has its own wording; the FIFO and the device share the general one.
        EXPECT_TRUE(error.contains(kind == QStringLiteral("folder") ? "It is a folder."
                                                                    : "not a regular file"))
            << kind << ": " << error.toStdString();
    }
}

// A name with any suffix is kept, and so is a suffixless name that exists, since adding "txt" to
// "plain" would point at another file.
TEST(SettingsFile, OpenNameGetsTxtOnlyWhenItHasNoSuffixAndDoesNotExist)
{
    QTemporaryDir dir;
    writeBytes(dir.filePath("plain"), "x");
    EXPECT_EQ(withDefaultSuffix(dir.filePath("s"), "txt"), dir.filePath("s.txt"));
    EXPECT_EQ(withDefaultSuffix(dir.filePath("s.cfg"), "txt"), dir.filePath("s.cfg"));
    EXPECT_EQ(withDefaultSuffix(dir.filePath("plain"), "txt"), dir.filePath("plain"));
}

// The menu operations against the simulated instrument.
class SettingsFileMenu : public PanelFixture
{
protected:
    // The base fixture is set up first. Tests that want another answer, or want to look into the
    // dialog, replace the whole list of handlers after this.
    void SetUp() override
    {
        PanelFixture::SetUp();
        ASSERT_TRUE(files.isValid());
        // The operator confirms every preview unless a test says otherwise.
        for (int i = 0; i < 8; ++i)
            platform.dialogHandlers.append([](QDialog &) { return int(QDialog::Accepted); });
    }

    // Every line the read-back asks is a query.
    static bool allQueries(const QStringList &lines)
    {
        // True for an empty list as well, so the callers check the number of lines too.
        return std::all_of(lines.begin(), lines.end(),
                           [](const QString &l) { return l.endsWith('?'); });
    }

    QTemporaryDir files;
};

// The counts depend on each other: the file has 5 comment lines and 98 commands, 103 in all, and a
// full read-back asks 99 queries. A restore therefore puts 1 + 98 + 99 lines on the wire: the
// identity query, the commands in file order and the read-back. A setting added to the panel
// changes these numbers here and in the tests below.
TEST_F(SettingsFileMenu, SaveThenRestoreReplaysTheCommandLinesInFileOrder)
{
    const QString path = files.filePath("settings.txt");
    platform.saveNames = {path};
    form->SaveSettingsToFile1Click(form->SaveSettingsToFile1);
    const QStringList readBack = newWireLines();
    ASSERT_EQ(readBack.size(), 99) << "the save reads everything back first";
    ASSERT_TRUE(allQueries(readBack));
    EXPECT_EQ(platform.fileDialogTitles, QStringList{"Save system parameters"});

    const QByteArray bytes = readBytes(path);
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    const QStringList fileLines = settingsFileLines(bytes);
    ASSERT_EQ(fileLines, form->SettingsImage);
    ASSERT_EQ(fileLines.size(), 103);
    EXPECT_EQ(bytes.count("\r\n"), 103);
    // Skips the five comment lines at the top, which are never sent.
    const QStringList commands = fileLines.mid(5);
    for (const QString &l : fileLines.first(5))
        EXPECT_TRUE(l.startsWith("// ")) << l.toStdString();

    // Status polls may run between restored lines; keep them off the wire here.
    form->StatusTimer->stop();
    platform.openNames = {path};
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    const QStringList wire = newWireLines();
    ASSERT_EQ(wire.size(), 1 + 98 + 99) << wire.join('\n').toStdString();
    EXPECT_EQ(wire.first(), "*IDN?") << "who answers is asked first";
    EXPECT_EQ(wire.mid(1, 98), commands);
    EXPECT_TRUE(allQueries(wire.mid(1 + 98)));
    EXPECT_EQ(platform.messages, QStringList{"Settings loaded."});
    EXPECT_EQ(form->SettingsImage.size(), 103) << "rebuilt by the read-back";
}

// Before a file is restored it is compared with the panel: which instrument
// it came from, and which settings it would change.
TEST_F(SettingsFileMenu, RestoreSaysWhatItWillChangeAndAsksAboutAnotherModel)
{
    const QString path = files.filePath("settings.txt");
    platform.saveNames = {path};
    form->SaveSettingsToFile1Click(form->SaveSettingsToFile1);
    form->StatusTimer->stop();
    QStringList saved = settingsFileLines(readBytes(path));
    ASSERT_EQ(saved.size(), 103);

    // What a preview showed. It is copied while the dialog exists, because the dialog is not
    // available once the click handler has returned.
    struct Seen {
        QString question;
        QStringList rows;
    };
    QList<Seen> seen;
    // Builds a dialog handler that notes the question and the table rows, then closes with the
    // given result. The result is captured by value because it is a parameter that is gone when
    // the handler runs; the list is captured by reference and outlives every handler. The cast is
    // unchecked, so this may only answer restore previews.
    const auto answer = [&seen](int result) {
        return [&seen, result](QDialog &dialog) {
            auto &preview = static_cast<TRestorePreviewDialog &>(dialog);
            Seen s{preview.question(), {}};
            for (int r = 0; r < preview.table()->rowCount(); ++r)
                s.rows << QStringList{preview.table()->item(r, 0)->text(),
                                      preview.table()->item(r, 1)->text(),
                                      preview.table()->item(r, 2)->text()}
                              .join(" | ");
            seen.append(s);
            return result;
        };
    };

    // Identical: said so. A width changed in the file and one sent since the
    // read-back: both listed, the panel's side as the panel shows it.
    platform.dialogHandlers = {answer(QDialog::Rejected)};
    platform.openNames = {path};
    clearWire();
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    // Changes a width on the panel after the save, so the file now holds an older value for
    // channel B. tick() lets the queued command go out before the next restore compares.
    form->QueuedCommandToPort(":PULS2:WIDT 0.000000500");
    tick();
    QStringList changed = saved;
    // The width of channel C is changed in the file only, from 200 ns to 400 ns. Together with
    // channel B that makes the two changes the preview must list.
    for (QString &line : changed)
        if (line.startsWith(":PULS3:WIDT "))
            line = ":PULS3:WIDT 0.0000004";
    writeBytes(path, settingsFileBytes(changed));
    platform.dialogHandlers = {answer(QDialog::Rejected)};
    platform.openNames = {path};
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].question.endsWith("holds the settings the panel shows: restoring it "
                                          "changes nothing."))
        << seen[0].question.toStdString();
    EXPECT_TRUE(seen[0].rows.isEmpty());
    EXPECT_EQ(seen[1].question, "Restoring settings.txt changes 2 settings:");
    EXPECT_EQ(seen[1].rows.size(), 2);
    EXPECT_TRUE(seen[1].rows.contains("Ch C Width | 200 ns | 400 ns"))
        << seen[1].rows.join('\n').toStdString();
    // Covers both cancelled restores since clearWire(): the first question, the width queued
    // between them, then the second question.
    EXPECT_EQ(newWireLines(), (QStringList{"*IDN?", ":PULS2:WIDT 0.000000500", "*IDN?"}))
        << "Cancel sends nothing but the question who answers";

    // Another serial number of the same model: asked first, naming both (No
    // sends nothing), then said in the preview. Another model: asked first,
    // and No sends nothing.
    QStringList other = saved;
    // The second line of the file holds the model and the serial number. Only the number is
    // changed here; the model follows below, on the same list, so that file differs in both.
    other[1].replace("Serial Number: 40123", "Serial Number: 99999");
    writeBytes(path, settingsFileBytes(other));
    platform.answers = {MsgButton::No};
    platform.messages.clear();
    platform.openNames = {path};
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    ASSERT_EQ(platform.messages.size(), 1);
    EXPECT_TRUE(platform.messages[0].contains(
        "is a K40, serial number 40123, not the K40, serial number 99999 that settings.txt's"))
        << platform.messages[0].toStdString();
    EXPECT_EQ(seen.size(), 2) << "no preview after No";
    // Yes only leads on to the preview, which is then rejected, so this round sends no setting
    // either.
    platform.answers = {MsgButton::Yes};
    platform.dialogHandlers = {answer(QDialog::Rejected)};
    platform.openNames = {path};
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_TRUE(seen[2].question.startsWith(
        "The file was saved from another K40 (serial number 99999); this one is serial number "
        "40123.\n"))
        << seen[2].question.toStdString();

    other[1].replace("Model K40", "Model K99");
    writeBytes(path, settingsFileBytes(other));
    platform.answers = {MsgButton::No};
    // The answer of the round before left a message behind, and the count below must see only the
    // new one.
    platform.messages.clear();
    platform.openNames = {path};
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    ASSERT_EQ(platform.messages.size(), 1);
    EXPECT_TRUE(platform.messages[0].startsWith(
        "settings.txt was saved from a K99 (serial number 99999), not from a K40."));
    EXPECT_EQ(seen.size(), 3) << "no preview after No";
    // One question for each of the three rounds: No, Yes followed by Cancel, and No for the other
    // model.
    EXPECT_EQ(newWireLines(), (QStringList{"*IDN?", "*IDN?", "*IDN?"}))
        << "only who answers, each time";
}

// Settings are compared by what they mean to the instrument, not as text, and only the last line
// for a setting counts. In the repeated case the width goes to 3e-07 and back to 2e-07, the
// panel's value, so it is not listed and only the period remains. A setting missing from the panel
// shows a dash as its old value and keeps the file's spelling.
TEST(RestorePreview, ComparesTheFileWithThePanel)
{
    const QStringList panel = {"// date",         ":PULS0:PER 0.001",  ":PULS1:DEL 1e-07",
                               ":PULS1:MOD NORM", ":PULS2:WIDT 2e-07", ":PULS1:STAT 1"};
    struct Case {
        const char *name;
        QStringList file;
        QList<SettingChange> changes;
    };
    const Case cases[] = {
        {"same values, numbers in another form", {":PULS0:PER 1e-3", ":PULS1:DEL 0.000000100"}, {}},
        {"a value differs", {":PULS1:MOD BURS"}, {{":PULS1:MOD", "NORM", "BURS"}}},
        {"a setting the panel has not", {":PULS7:DEL 1"}, {{":PULS7:DEL", "—", "1"}}},
        {"comments, blank lines and a repeated setting (last wins)",
         {"// x", "", ":PULS2:WIDT 3e-07", ":PULS0:PER 0.002", ":PULS2:WIDT 2e-07"},
         {{":PULS0:PER", "0.001", "0.002"}}},
        // The instrument reads headers and words in any letter case, a tab as
        // a blank, and a switch as ON/OFF or 1/0.
        {"the same settings as the instrument reads them",
         {":puls1:del 0.0000001", ":PULS2:WIDT\t0.0000002", "  :Puls1:Mod  norm ",
          ":puls1:stat ON"},
         {}},
        {"a tab before the value, a header in small letters",
         {":PULS2:WIDT\t3e-07", ":puls0:per 0.002"},
         {{":PULS2:WIDT", "2e-07", "3e-07"}, {":PULS0:PER", "0.001", "0.002"}}},
        {"changed, then back to the panel's value in another case",
         {":PULS1:DEL 5e-6", ":puls1:del 0.0000001", ":PULS1:STAT OFF", ":puls1:stat 1"},
         {}},
        {"a setting the panel has not, as written", {":puls7:del 1"}, {{":puls7:del", "—", "1"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(settingsChanges(panel, c.file), c.changes) << c.name;

    // The model and serial number are read from the comment lines. A comment written by hand holds
    // neither, so the origin stays unknown.
    const SettingsFileOrigin origin = settingsFileOrigin(
        {"// 15/12/2026,10:00:00", "// Vostrel  Model K99  Serial Number: 99999 ComPort: 5"});
    EXPECT_TRUE(origin.known);
    EXPECT_EQ(origin.model, "K99");
    EXPECT_EQ(origin.serial, "99999");
    EXPECT_FALSE(settingsFileOrigin({":PULS1:STAT 1", "// hand-written"}).known);
}

// One file, the lines it puts on the wire ahead of the 99 queries of the read-back, and the
// messages shown, in order.
struct RestoreCase {
    const char *name;
    QByteArray file;
    QStringList sent; ///< before the read-back (who answers is asked first)
    QStringList messages;
};

TEST_F(SettingsFileMenu, RestoreSkipsCommentLinesWholeAndSendsBlankLines)
{
    // In the first case the command before "// note" is dropped together with its comment, so only
    // the blank line and the second command follow the identity query. The empty file sends
    // nothing at all, not even that query, yet the panel is still read back.
    const RestoreCase cases[] = {
        {"comment after a command skips the line; blank line is a bare line end",
         "// head\r\n:PULS1:STAT 1 // note\r\n\r\n:PULS2:STAT 1\r\n",
         {"*IDN?", "", ":PULS2:STAT 1"},
         {"Settings loaded."}},
        {"empty file still reads back", "", {}, {"Empty file.", "Settings loaded."}},
        {"only comments", "//a\r\n// b\r\n", {"*IDN?"}, {"Settings loaded."}},
    };
    for (const RestoreCase &c : cases) {
        const QString path = files.filePath("restore.txt");
        writeBytes(path, c.file);
        platform.messages.clear();
        platform.openNames = {path};
        clearWire();
        form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
        const QStringList wire = newWireLines();
        // Must be an ASSERT: first() and mid() below rely on the list being long enough to split
        // at this point.
        ASSERT_EQ(wire.size(), c.sent.size() + 99) << c.name;
        EXPECT_EQ(wire.first(c.sent.size()), c.sent) << c.name;
        EXPECT_TRUE(allQueries(wire.mid(c.sent.size()))) << c.name;
        EXPECT_EQ(platform.messages, c.messages) << c.name;
    }
}

// An empty name stands for a cancelled file dialog and leaves the settings image alone. A file
// that cannot be read is different: it clears the image and shows one error, but still sends
// nothing.
TEST_F(SettingsFileMenu, CancelledOrUnreadableRestoreSendsNothing)
{
    form->SettingsImage = QStringList{"// before"};
    platform.openNames = {""};
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    EXPECT_TRUE(newWireLines().isEmpty());
    EXPECT_TRUE(platform.messages.isEmpty());
    EXPECT_EQ(form->SettingsImage, QStringList{"// before"});

    platform.openNames = {files.filePath("gone.txt")};
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    EXPECT_TRUE(newWireLines().isEmpty()) << "no line and no read-back";
    EXPECT_TRUE(form->SettingsImage.isEmpty());
    ASSERT_EQ(platform.shown.size(), 1);
    EXPECT_EQ(platform.shown[0].kind, MsgKind::Error);
    EXPECT_TRUE(platform.shown[0].text.contains("gone.txt"));
}

// What no settings file can be is refused before anything is sent: the
// terminal list stays as it was and the message says why.
TEST_F(SettingsFileMenu, RefusedFileSendsNothing)
{
    const QString path = files.filePath("huge.txt");
    // Twice the size limit in a single line without an end, so it breaks the line limit too. The
    // message must speak of the size.
    writeBytes(path, QByteArray(2 * kSettingsFileMaxBytes, 'x'));
    // Emptied first, so that any line the refused restore added would show.
    form->ResponseList->clear();
    platform.openNames = {path};
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    EXPECT_TRUE(newWireLines().isEmpty());
    EXPECT_TRUE(form->ResponseList->isEmpty());
    ASSERT_EQ(platform.shown.size(), 1);
    EXPECT_EQ(platform.shown[0].kind, MsgKind::Error);
    EXPECT_TRUE(platform.shown[0].text.contains("larger than"))
        << platform.shown[0].text.toStdString();
    EXPECT_EQ(platform.openSuffixes, QStringList{"txt"});
}

// Window events are served after every line, comments included, and closing
// the "Loading" window stops the restore; the panel is then read back.
TEST_F(SettingsFileMenu, ClosingTheLoadingWindowStopsTheRestore)
{
    const QString path = files.filePath("comments.txt");
    // Comments send nothing, so only the window events served between them give the timer a chance
    // to fire. The one command stands last: if the stop came too late or not at all, it would
    // appear on the wire and fail the check that only queries were sent.
    writeBytes(path, QByteArray("// a comment\r\n").repeated(200) + ":PULS1:STAT 0\r\n");
    TMessageForm messages(form.get());
    // The window is also the timer's context object, so the timer cannot fire on a window that has
    // been destroyed.
    QTimer::singleShot(100, &messages, [&] { messages.close(); });
    platform.openNames = {path};
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    const QStringList wire = newWireLines();
    EXPECT_EQ(wire.size(), 1 + 99) << wire.join('\n').toStdString();
    EXPECT_TRUE(allQueries(wire));
    EXPECT_EQ(platform.messages, QStringList{"Restore stopped before the end of the file."});
    EXPECT_FALSE(messages.isVisible());
}

// Closing the main window ends the restore: no further line, no read-back,
// no message; the program is ending.
TEST_F(SettingsFileMenu, ClosingTheMainWindowEndsTheRestore)
{
    const QString path = files.filePath("counts.txt");
    QByteArray file;
    // Numbered values show exactly where the restore stopped.
    for (int n = 1; n <= 20; ++n)
        file += ":PULS1:WCO " + QByteArray::number(n) + "\r\n";
    writeBytes(path, file);
    TMessageForm messages(form.get());
    form->show();
    // Set up before the click, because the handler does not return until the restore is over. The
    // third line has already gone out when the window closes, so it belongs to the expected lines
    // and the fourth does not.
    closeWindowOnceSent(":PULS1:WCO 3");
    platform.openNames = {path};
    form->RecallSettingsFromFile1Click(form->RecallSettingsFromFile1);
    EXPECT_EQ(newWireLines(),
              (QStringList{"*IDN?", ":PULS1:WCO 1", ":PULS1:WCO 2", ":PULS1:WCO 3"}));
    EXPECT_TRUE(platform.messages.isEmpty());
    EXPECT_FALSE(messages.isVisible());
}

// The read-back does not depend on the file name, so its 99 queries go out although the dialog is
// cancelled. The folder must stay empty.
TEST_F(SettingsFileMenu, CancelledSaveStillReadsBackAndSaysSo)
{
    platform.saveNames = {""};
    form->SaveSettingsToFile1Click(form->SaveSettingsToFile1);
    EXPECT_EQ(newWireLines().size(), 99);
    EXPECT_EQ(platform.messages, QStringList{"Save to file was cancelled"});
    EXPECT_TRUE(QDir(files.path()).isEmpty());
}

// The folders in the path do not exist. Exactly one message may be shown, and it has to be the
// error that names the file.
TEST_F(SettingsFileMenu, SaveThatCannotBeWrittenIsNotReportedAsDone)
{
    platform.saveNames = {files.filePath("missing/folder/s.txt")};
    form->SaveSettingsToFile1Click(form->SaveSettingsToFile1);
    ASSERT_EQ(platform.shown.size(), 1);
    EXPECT_EQ(platform.shown[0].kind, MsgKind::Error);
    EXPECT_TRUE(platform.shown[0].text.contains("s.txt")) << platform.shown[0].text.toStdString();
}
