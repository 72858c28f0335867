/*
 * Keeps named presets as settings files in one folder, with a JSON index that ties each name to
 * its file, and keeps the names of the instrument's slots in a second JSON file. Nothing is
 * cached: each operation reads its JSON file anew, and a change writes the whole of it back.
 * list() is the base of the preset operations, as it filters the index and rebuilds it from the
 * folder when it is damaged. Settings file and index are written separately, so save() and
 * remove() order the two steps to keep the index from naming a file that is not there.
 */
#include "persistence/PresetStore.h"

#include "persistence/PanelMemory.h"
#include "persistence/ReplaceFile.h"
#include "persistence/RestorePreview.h"
#include "persistence/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace
{

// The two tags differ so that readJson() refuses one kind of file in place of the other.
const QString kIndexFormat = QStringLiteral("vtlk40-presets");
const QString kSlotsFormat = QStringLiteral("vtlk40-slot-names");
constexpr qint64 kMaxIndexBytes = 1024 * 1024;
// Slots are numbered from 1 to this value, also as keys in the JSON file.
constexpr int kSlots = 6;

// Creates the folder when needed and replaces the file; error is set only when false is returned.
bool writeJson(const QString &path, const QJsonObject &root, QString &error)
{
    if (!QDir().mkpath(QFileInfo(path).path())) {
        error = QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).path());
        return false;
    }
    const QByteArray bytes = QJsonDocument(root).toJson();
    QString why;
    if (!replaceFile(
            path, [&bytes](QIODevice &out) { return out.write(bytes) == bytes.size(); }, &why)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    return true;
}

// The document, or an empty object when missing; damaged is said on stderr.
QJsonObject readJson(const QString &path, const QString &format, bool *damaged = nullptr)
{
    // A missing file returns early without touching damaged: the caller can tell a store not yet
    // used from one that needs rebuilding. The flag is only ever set to true here, so the caller
    // must start it at false.
    QFile f(path);
    if (!f.exists())
        return {};
    // Each refusal goes through here, so it is reported on stderr, flagged when the caller asked
    // for that, and gives an empty object in which every lookup finds nothing.
    const auto bad = [&](const QString &why) {
        warnMemoryIgnored(path, why);
        if (damaged)
            *damaged = true;
        return QJsonObject();
    };
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return bad(QStringLiteral("cannot be read"));
    if (f.size() > kMaxIndexBytes)
        return bad(QStringLiteral("too large"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return bad(error.errorString());
    if (!doc.isObject() || doc.object().value(QStringLiteral("format")).toString() != format)
        return bad(QStringLiteral("not a %1 file").arg(format));
    return doc.object();
}

// A file the store made itself: no folder, no leading dot.
bool plainFileName(const QString &file)
{
    // Slashes and capitals do not match, so a name read from the index cannot lead out of the
    // folder. The names made by freeFileName() must stay within this pattern, or list() would drop
    // them.
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9][a-z0-9-]{0,60}\\.txt$"));
    return plain.match(file).hasMatch();
}

} // namespace

PresetStore::PresetStore(QString folder) : m_folder(std::move(folder)) {}

QString PresetStore::defaultFolder()
{
    return xdgFolder(XdgFolder::Data) + QStringLiteral("/presets");
}

QString PresetStore::indexPath() const
{
    return m_folder + QStringLiteral("/index.json");
}

QString PresetStore::slotNamesPath() const
{
    return m_folder + QStringLiteral("/slot-names.json");
}

// Returns the reason a name is refused, or an empty string when it is fine. The name is trimmed
// for the first test only and otherwise taken as it is, so "a" and "a " are two different presets.
QString PresetStore::nameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("A preset needs a name.");
    if (name.size() > kMaxNameLength)
        return QStringLiteral("A preset's name is at most %1 characters long.").arg(kMaxNameLength);
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("A preset's name cannot hold control characters.");
    return {};
}

// Gives the presets in index order. Entries skipped here are also gone from the index after the
// next change, since save(), rename() and remove() write back the list they got from here.
QList<Preset> PresetStore::list() const
{
    bool damaged = false;
    const QJsonObject root = readJson(indexPath(), kIndexFormat, &damaged);
    QList<Preset> presets;
    QSet<QString> names;
    for (const QJsonValue &v : root.value(QStringLiteral("presets")).toArray()) {
        const QJsonObject o = v.toObject();
        Preset p{o.value(QStringLiteral("name")).toString(),
                 o.value(QStringLiteral("file")).toString(),
                 o.value(QStringLiteral("model")).toString(),
                 o.value(QStringLiteral("serial")).toString(),
                 QDateTime::fromString(o.value(QStringLiteral("saved")).toString(), Qt::ISODate)};
        // An entry that names a file outside the folder is not one of ours.
        if (!nameProblem(p.name).isEmpty() || !plainFileName(p.file) || names.contains(p.name))
            continue;
        // Of two entries with the same name the first wins, because the other methods find a
        // preset by its name alone.
        names.insert(p.name);
        presets.append(p);
    }
    // Reached only for an index that exists but cannot be used. The list is still empty then, and
    // the next successful change writes the rebuilt list as a good index.
    if (damaged) {
        // The settings files are still there: each is a preset by its file name.
        const QFileInfoList files = QDir(m_folder).entryInfoList(
            {QStringLiteral("*.txt")}, QDir::Files, QDir::Time | QDir::Reversed);
        for (const QFileInfo &file : files) {
            // Files with names the store would not make itself are left out here as well, so any
            // other text file in the folder does not become a preset.
            if (!plainFileName(file.fileName()) || names.contains(file.completeBaseName()))
                continue;
            QStringList lines;
            QString error;
            readSettingsFile(file.filePath(), lines, error);
            const SettingsFileOrigin origin = settingsFileOrigin(lines);
            // The name as typed was only in the index: a preset "Night Run" in night-run.txt comes
            // back as "night-run". The file's own time stands in for the time of saving.
            presets.append({file.completeBaseName(), file.fileName(), origin.model, origin.serial,
                            file.lastModified()});
        }
    }
    return presets;
}

// Turns a preset's name into a file name by keeping a-z and 0-9 and making each run of other
// characters one dash: "Lock-in #2 (test)" gives lock-in-2-test.txt. A dash is never put first, as
// the pattern of plainFileName() wants a letter or digit there.
QString PresetStore::freeFileName(const QString &name, const QList<Preset> &presets) const
{
    QString stem;
    for (const QChar c : name.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            stem += c;
        else if (!stem.isEmpty() && !stem.endsWith(u'-'))
            stem += u'-';
    while (stem.endsWith(u'-'))
        stem.chop(1);
    // Cut to 40 so that a number can be added and the stem still fits the 61 characters
    // plainFileName() allows.
    stem = stem.left(40);
    // A name with no usable character at all, such as one in Greek letters, still needs a file.
    if (stem.isEmpty())
        stem = QStringLiteral("preset");
    // The folder is asked as well as the list, since a settings file may lie there without an
    // entry and must not be overwritten; the list covers an entry whose file has gone.
    const auto taken = [&](const QString &file) {
        return QFileInfo::exists(m_folder + u'/' + file) ||
               std::any_of(presets.cbegin(), presets.cend(),
                           [&file](const Preset &p) { return p.file == file; });
    };
    QString file = stem + QStringLiteral(".txt");
    // The first clash gets number 2: with night-run.txt taken, night-run-2.txt is tried, then
    // night-run-3.txt.
    for (int n = 2; taken(file); ++n)
        file = stem + QStringLiteral("-%1.txt").arg(n);
    return file;
}

// Saves under a new name or replaces the preset of that name. The settings file is written first,
// so a failure there leaves the index as it was.
bool PresetStore::save(const QString &name, const QStringList &lines, const QString &model,
                       const QString &serial, const QDateTime &when, QString &error)
{
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        error = problem;
        return false;
    }
    if (!QDir().mkpath(m_folder)) {
        error = QStringLiteral("cannot create the folder %1").arg(m_folder);
        return false;
    }
    QList<Preset> presets = list();
    auto it = std::find_if(presets.begin(), presets.end(),
                           [&name](const Preset &p) { return p.name == name; });
    // A known preset keeps its file, which is then replaced; only a new name gets a new file.
    const QString file = it != presets.end() ? it->file : freeFileName(name, presets);
    if (!writeSettingsFile(m_folder + u'/' + file, lines, error))
        return false;
    const Preset preset{name, file, model, serial, when};
    // Replaced in place, so saving again does not move the preset in the list.
    if (it != presets.end())
        *it = preset;
    else
        presets.append(preset);
    return writeIndex(presets, error);
}

bool PresetStore::load(const QString &name, QStringList &lines, QString &error) const
{
    const QString path = filePath(name);
    if (path.isEmpty()) {
        error = QStringLiteral("There is no preset named %1.").arg(name);
        return false;
    }
    return readSettingsFile(path, lines, error);
}

// Gives an empty string for an unknown name, which load() turns into its error. It does not check
// that the file is there.
QString PresetStore::filePath(const QString &name) const
{
    for (const Preset &p : list())
        if (p.name == name)
            return m_folder + u'/' + p.file;
    return {};
}

// Changes the index only: the file keeps the name it was first given, so file name and preset name
// may differ afterwards.
bool PresetStore::rename(const QString &from, const QString &to, QString &error)
{
    if (const QString problem = nameProblem(to); !problem.isEmpty()) {
        error = problem;
        return false;
    }
    QList<Preset> presets = list();
    // Renaming a preset to its own name is let through and just writes the index again.
    if (from != to && std::any_of(presets.cbegin(), presets.cend(),
                                  [&to](const Preset &p) { return p.name == to; })) {
        error = QStringLiteral("A preset named %1 exists already.").arg(to);
        return false;
    }
    for (Preset &p : presets)
        if (p.name == from) {
            p.name = to;
            return writeIndex(presets, error);
        }
    error = QStringLiteral("There is no preset named %1.").arg(from);
    return false;
}

bool PresetStore::remove(const QString &name, QString &error)
{
    QList<Preset> presets = list();
    for (qsizetype i = 0; i < presets.size(); ++i)
        if (presets.at(i).name == name) {
            const QString path = m_folder + u'/' + presets.at(i).file;
            presets.removeAt(i);
            // The index goes first: if it cannot be written, the file is kept and the preset stays
            // usable. In the other order a failure would leave an entry without its file.
            if (!writeIndex(presets, error))
                return false;
            QFile::remove(path);
            return true;
        }
    error = QStringLiteral("There is no preset named %1.").arg(name);
    return false;
}

bool PresetStore::writeIndex(const QList<Preset> &presets, QString &error) const
{
    QJsonArray array;
    for (const Preset &p : presets)
        array.append(QJsonObject{{QStringLiteral("name"), p.name},
                                 {QStringLiteral("file"), p.file},
                                 {QStringLiteral("model"), p.model},
                                 {QStringLiteral("serial"), p.serial},
                                 {QStringLiteral("saved"), p.saved.toString(Qt::ISODate)}});
    return writeJson(indexPath(),
                     {{QStringLiteral("format"), kIndexFormat}, {QStringLiteral("presets"), array}},
                     error);
}

// Returns one more entry than there are slots, so that names[slot] works with the slot's own
// number; entry 0 stays empty. A slot without a name, or with one nameProblem() refuses, is an
// empty string.
QStringList PresetStore::slotNames(const QString &serial) const
{
    QStringList names(kSlots + 1);
    const QJsonObject named = readJson(slotNamesPath(), kSlotsFormat)
                                  .value(QStringLiteral("instruments"))
                                  .toObject()
                                  .value(serial)
                                  .toObject();
    for (int slot = 1; slot <= kSlots; ++slot) {
        const QString name = named.value(QString::number(slot)).toString();
        if (nameProblem(name).isEmpty())
            names[slot] = name;
    }
    return names;
}

// Names a slot of the instrument with this serial; an empty name removes the one it had.
bool PresetStore::setSlotName(const QString &serial, int slot, const QString &name, QString &error)
{
    if (slot < 1 || slot > kSlots || serial.isEmpty()) {
        error = QStringLiteral("No slot %1 of a known instrument.").arg(slot);
        return false;
    }
    // nameProblem() refuses an empty name, so the test is skipped when the name is to be removed.
    if (!name.isEmpty())
        if (const QString problem = nameProblem(name); !problem.isEmpty()) {
            error = problem;
            return false;
        }
    // Each of these is a copy, not a view into the file's content, so the changed object has to be
    // put back level by level: slot into instrument, instrument into root. Names of other
    // instruments are carried along unchanged.
    QJsonObject root = readJson(slotNamesPath(), kSlotsFormat);
    QJsonObject instruments = root.value(QStringLiteral("instruments")).toObject();
    QJsonObject named = instruments.value(serial).toObject();
    if (name.isEmpty())
        named.remove(QString::number(slot));
    else
        named.insert(QString::number(slot), name);
    instruments.insert(serial, named);
    // Set every time because root is empty when there was no file yet, and readJson() would refuse
    // a file without the tag.
    root.insert(QStringLiteral("format"), kSlotsFormat);
    root.insert(QStringLiteral("instruments"), instruments);
    return writeJson(slotNamesPath(), root, error);
}
