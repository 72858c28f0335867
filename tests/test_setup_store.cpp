// Presets on disk and the panel's memory between runs, in a private XDG tree.
#include <gtest/gtest.h>

#include "persistence/PanelMemory.h"
#include "persistence/PresetStore.h"
#include "persistence/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

// Moves the three XDG base folders into a temporary directory and restores them on destruction.
// Tests declare it before the store or memory under test, so paths are resolved inside the private
// tree and that object is gone before the real variables return.
class XdgScope
{
public:
    XdgScope()
    {
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            // Read before the overwrite below. qgetenv gives a null array for an unset variable,
            // which the destructor tells apart from one set to nothing.
            m_saved.append({name, qgetenv(name)});
            qputenv(name, (dir.path() + u'/' + QLatin1String(name)).toLocal8Bit());
        }
    }
    ~XdgScope()
    {
        // A null value means the variable was not set, so it is removed again instead of being
        // left behind as an empty one.
        for (const auto &[name, value] : m_saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    // Deletes the whole tree when it goes, which is after the destructor body has put the
    // variables back.
    QTemporaryDir dir;

private:
    QList<std::pair<const char *, QByteArray>> m_saved;
};

// Creates the parent folder and replaces any former content. The ASSERT leaves this helper alone,
// so a caller goes on after a failed open.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The second line carries the serial number that the rebuild test expects back once the index is
// unreadable.
const QStringList kLines{QStringLiteral("// 18.12.2026,07:00:00"),
                         QStringLiteral("// Vostrel Model K40  Serial Number: 40123 ComPort: 5"),
                         QStringLiteral(":PULS1:DEL 2E-6")};

} // namespace

TEST(PresetStore, SavesListsRecallsRenamesAndDeletes)
{
    XdgScope xdg;
    PresetStore store;
    EXPECT_TRUE(store.folder().startsWith(xdg.dir.path())) << store.folder().toStdString();
    const QDateTime when(QDate(2026, 12, 18), QTime(7, 0), Qt::UTC);
    QString error;
    ASSERT_TRUE(store.save("Laser run / 2", kLines, "K40", "40123", when, error))
        << error.toStdString();
    ASSERT_TRUE(store.save("../../escape", kLines, "K40", "40123", when, error));
    const QList<Preset> presets = store.list();
    ASSERT_EQ(presets.size(), 2);
    EXPECT_EQ(presets[0], (Preset{"Laser run / 2", "laser-run-2.txt", "K40", "40123", when}));
    // A name is never a path: the file stays in the folder.
    EXPECT_EQ(presets[1].file, "escape.txt");
    // The exact listing also shows that saving leaves no temporary file beside the presets and the
    // index.
    EXPECT_EQ(QDir(store.folder()).entryList(QDir::Files | QDir::NoDotAndDotDot),
              (QStringList{"escape.txt", "index.json", "laser-run-2.txt"}));

    // A preset is a settings file a user can restore as one.
    QStringList lines;
    ASSERT_TRUE(readSettingsFile(store.filePath("Laser run / 2"), lines, error));
    EXPECT_EQ(lines, kLines);

    ASSERT_TRUE(store.rename("Laser run / 2", "Bench A", error));
    // A refused rename must leave the preset under its old name: the load below still finds "Bench
    // A" after this and the empty name.
    EXPECT_FALSE(store.rename("Bench A", "../../escape", error)) << "taken";
    EXPECT_FALSE(store.rename("Bench A", "", error));
    // The name holds a tab; unlike slashes and dots, which are dropped from the file name, a
    // control character refuses the save.
    EXPECT_FALSE(store.save("tab\there", kLines, {}, {}, when, error));
    ASSERT_TRUE(store.load("Bench A", lines, error));
    EXPECT_EQ(lines, kLines);
    ASSERT_TRUE(store.remove("../../escape", error));
    EXPECT_FALSE(QFile::exists(store.folder() + "/escape.txt"));
    EXPECT_FALSE(store.load("../../escape", lines, error));
    ASSERT_EQ(store.list().size(), 1);
}

TEST(PresetStore, ADamagedIndexIsRebuiltFromTheFilesAndForeignEntriesIgnored)
{
    XdgScope xdg;
    PresetStore store;
    QString error;
    ASSERT_TRUE(store.save("bench", kLines, "K40", "40123", QDateTime::currentDateTime(), error));
    writeBytes(store.indexPath(), "{ not json");
    // Listing alone has to recover; no repair call comes first.
    QList<Preset> presets = store.list();
    ASSERT_EQ(presets.size(), 1);
    EXPECT_EQ(presets[0].name, "bench");
    EXPECT_EQ(presets[0].serial, "40123");

    // An index naming a file elsewhere is not followed.
    writeBytes(store.indexPath(), R"({"format":"vtlk40-presets","presets":[
        {"name":"evil","file":"../../../etc/passwd"},{"name":"ok","file":"bench.txt"}]})");
    // One bad entry does not cost its neighbour. The readable index also decides the name:
    // bench.txt is now listed as "ok".
    presets = store.list();
    ASSERT_EQ(presets.size(), 1);
    EXPECT_EQ(presets[0].name, "ok");
}

TEST(PresetStore, SlotNamesAreKeptPerSerialNumber)
{
    XdgScope xdg;
    PresetStore store;
    QString error;
    ASSERT_TRUE(store.setSlotName("40123", 3, "laser", error));
    ASSERT_TRUE(store.setSlotName("40999", 3, "other", error));
    EXPECT_EQ(store.slotNames("40123").value(3), "laser");
    EXPECT_EQ(store.slotNames("40999").value(3), "other");
    EXPECT_EQ(store.slotNames("40123").value(1), "");
    EXPECT_FALSE(store.setSlotName("40123", 7, "x", error));
    // An empty name clears the slot and counts as success, whereas an empty preset name is
    // refused.
    ASSERT_TRUE(store.setSlotName("40123", 3, "", error));
    EXPECT_EQ(store.slotNames("40123").value(3), "");
}

TEST(PanelMemory, KeepsHistoryAndRecentFilesAcrossRuns)
{
    XdgScope xdg;
    EXPECT_EQ(xdgFolder(XdgFolder::State), xdg.dir.path() + "/XDG_STATE_HOME/vtlk40");
    {
        // The block ends the first run, so what the next object loads can have come from disk
        // alone.
        PanelMemory memory;
        memory.load();
        EXPECT_TRUE(memory.history().isEmpty()) << "nothing kept yet";
        memory.addHistory("*IDN?");
        memory.addHistory(":PULS1:DEL 0.000001");
        memory.addHistory("two\nlines"); // not one line: not kept
        memory.addHistory("*RST");
        memory.removeHistory("*RST"); // deleted by the operator: not back next time
        memory.addRecentSettingsFile(xdg.dir.path() + "/a.txt");
        memory.addRecentSettingsFile(xdg.dir.path() + "/b.txt");
        // Adding a known file moves it to the front instead of listing it twice: a, then b, a,
        // then a, b.
        memory.addRecentSettingsFile(xdg.dir.path() + "/a.txt");
        memory.setSnapshotFolder(xdg.dir.path());
    }
    PanelMemory again;
    again.load();
    EXPECT_EQ(again.history(), (QStringList{"*IDN?", ":PULS1:DEL 0.000001"}));
    EXPECT_EQ(again.recentSettingsFiles(),
              (QStringList{xdg.dir.path() + "/a.txt", xdg.dir.path() + "/b.txt"}));
    EXPECT_EQ(again.snapshotFolder(), xdg.dir.path());
    EXPECT_EQ(QFile::permissions(again.historyPath()) & (QFile::ReadOther | QFile::ReadGroup),
              QFileDevice::Permissions());

    // Damaged: ignored, never fatal; the next change writes a good file.
    writeBytes(again.recentPath(), "[1,2");
    // The second line holds a control byte and a byte that is not UTF-8. The whole history is
    // dropped for it, the readable "ok" included.
    writeBytes(again.historyPath(), QByteArray("ok\n\x01\xff\n"));
    PanelMemory damaged;
    damaged.load();
    EXPECT_TRUE(damaged.recentSettingsFiles().isEmpty());
    EXPECT_TRUE(damaged.history().isEmpty());
    damaged.setSnapshotFolder(xdg.dir.path());
    PanelMemory mended;
    mended.load();
    EXPECT_EQ(mended.snapshotFolder(), xdg.dir.path());
}

TEST(PanelMemory, ARelativeXdgVariableFallsBackToHome)
{
    XdgScope xdg;
    // Set after the scope has saved the real value, so its destructor undoes this change too.
    qputenv("XDG_STATE_HOME", "relative/path");
    EXPECT_EQ(xdgFolder(XdgFolder::State), QDir::homePath() + "/.local/state/vtlk40");
}
