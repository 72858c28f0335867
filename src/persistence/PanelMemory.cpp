/*
 * Holds the terminal's lines, the recent settings files and the snapshot folder in memory and
 * mirrors them to two files, one of plain lines and one of JSON. load() replaces what is in memory
 * with what the files hold; after it, each change updates the list first and then rewrites the
 * whole of its file. A change made before load() would therefore overwrite what an earlier run
 * kept. A failed write is reported on stderr only: the caller is not told, and the list in memory
 * keeps the change.
 */
#include "persistence/PanelMemory.h"

#include "persistence/ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cstdio>

namespace
{

// Upper bound for either file, checked before reading so that a huge file is never taken into
// memory; a file of exactly this size is still read.
constexpr qint64 kMaxMemoryBytes = 1024 * 1024;
// Written by saveRecent() and demanded by load(): change it and the files already kept are
// ignored.
const QString kRecentFormat = QStringLiteral("vtlk40-recent");

// A file of ours in our folder: private to the user, written whole.
void writePrivate(const QString &path, const QByteArray &bytes)
{
    // The folder may not exist yet on a first run.
    QDir().mkpath(QFileInfo(path).path());
    QString error;
    // The writer reports success only when every byte was accepted, so a short write counts as a
    // failure.
    const bool ok = replaceFile(
        path, [&bytes](QIODevice &out) { return out.write(bytes) == bytes.size(); }, &error);
    if (ok)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    else
        std::fprintf(stderr, "vtlk40: cannot keep %s: %s\n", qPrintable(path), qPrintable(error));
}

// Empty when missing; false (said on stderr) when it cannot be read.
bool readMemoryFile(const QString &path, QByteArray &bytes)
{
    QFile f(path);
    // A missing file is the normal first start, so it gives false without a word on stderr.
    if (!f.exists())
        return false;
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        warnMemoryIgnored(path, f.errorString().isEmpty() ? QStringLiteral("not a file")
                                                          : f.errorString());
        return false;
    }
    if (f.size() > kMaxMemoryBytes) {
        warnMemoryIgnored(path, QStringLiteral("larger than %1 bytes").arg(kMaxMemoryBytes));
        return false;
    }
    bytes = f.readAll();
    return true;
}

} // namespace

QString xdgFolder(XdgFolder which)
{
    static constexpr const char *kVariables[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                                 "XDG_STATE_HOME"};
    static constexpr const char *kFallbacks[] = {".local/share", ".config", ".local/state"};
    // The value of the enum indexes both tables, so their order must stay that of XdgFolder: Data,
    // Config, State.
    const int i = int(which);
    // The XDG rules: a relative path in the variable is ignored.
    const QString set = qEnvironmentVariable(kVariables[i]);
    const QString base = !set.isEmpty() && QDir::isAbsolutePath(set)
                             ? set
                             : QDir::homePath() + u'/' + QLatin1String(kFallbacks[i]);
    return base + QStringLiteral("/vtlk40");
}

void warnMemoryIgnored(const QString &path, const QString &why)
{
    std::fprintf(stderr, "vtlk40: ignored %s: %s\n", qPrintable(path), qPrintable(why));
}

PanelMemory::PanelMemory(QString folder) : m_folder(std::move(folder)) {}

QString PanelMemory::historyPath() const
{
    return m_folder + QStringLiteral("/terminal-history");
}

QString PanelMemory::recentPath() const
{
    return m_folder + QStringLiteral("/recent.json");
}

void PanelMemory::load()
{
    // Cleared before reading, so a file that is missing or refused leaves its values empty, and a
    // second load() does not double the history.
    m_history.clear();
    m_recent.clear();
    m_snapshotFolder.clear();
    QByteArray bytes;
    // One byte outside the range refuses the whole file, not just its line; a tab or a carriage
    // return is enough.
    if (readMemoryFile(historyPath(), bytes)) {
        // The terminal takes ASCII lines only; anything else is not ours.
        const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(),
                                       [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7f); });
        if (!ascii)
            warnMemoryIgnored(historyPath(), QStringLiteral("not lines of text"));
        else
            for (const QByteArray &line : bytes.split('\n'))
                if (!line.isEmpty())
                    m_history.append(QString::fromLatin1(line));
        // The newest lines are at the end, so the front is cut: of 250 lines the first 50 go and
        // 200 stay.
        m_history = m_history.mid(std::max<qsizetype>(0, m_history.size() - kMaxHistory));
    }
    bytes.clear();
    if (readMemoryFile(recentPath(), bytes)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        const QJsonObject root = doc.object();
        // Text that does not parse gives a document that is no object, so this one test catches
        // broken JSON as well as a foreign format; the parser's error then decides which reason is
        // given.
        if (!doc.isObject() || root.value(QStringLiteral("format")).toString() != kRecentFormat) {
            warnMemoryIgnored(recentPath(), error.error != QJsonParseError::NoError
                                                ? error.errorString()
                                                : QStringLiteral("not a list of recent files"));
        } else {
            // The list is kept newest first, so stopping at the limit drops the oldest. Entries
            // that are no absolute path are skipped one by one without losing the rest.
            for (const QJsonValue &v : root.value(QStringLiteral("settingsFiles")).toArray())
                if (v.isString() && QDir::isAbsolutePath(v.toString()) &&
                    m_recent.size() < kMaxRecentFiles)
                    m_recent.append(v.toString());
            const QString folder = root.value(QStringLiteral("snapshotFolder")).toString();
            if (QDir::isAbsolutePath(folder))
                m_snapshotFolder = folder;
        }
    }
}

void PanelMemory::addHistory(const QString &line)
{
    // Kept one per line: a line with a line end or outside ASCII is not kept.
    const bool keepable = !line.isEmpty() && std::all_of(line.cbegin(), line.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f;
    });
    if (!keepable)
        return;
    m_history.append(line);
    // One removal is enough, as load() trims to the limit and each call here adds a single line.
    if (m_history.size() > kMaxHistory)
        m_history.removeFirst();
    saveHistory();
}

void PanelMemory::removeHistory(const QString &line)
{
    // The same line may be kept several times; only the last copy goes and the earlier ones stay.
    const qsizetype at = m_history.lastIndexOf(line);
    if (at < 0)
        return;
    m_history.removeAt(at);
    saveHistory();
}

void PanelMemory::addRecentSettingsFile(const QString &path)
{
    // Made absolute against the current folder now, since a later run may start elsewhere and
    // load() takes absolute paths only.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Taking out the old entry first moves a known file to the front instead of listing it twice:
    // a, b, c becomes c, a, b when c is used again.
    m_recent.removeAll(absolute);
    m_recent.prepend(absolute);
    while (m_recent.size() > kMaxRecentFiles)
        m_recent.removeLast();
    saveRecent();
}

void PanelMemory::setSnapshotFolder(const QString &folder)
{
    m_snapshotFolder = QFileInfo(folder).absoluteFilePath();
    saveRecent();
}

void PanelMemory::saveHistory() const
{
    // An empty history is written as a single line end, which load() reads as an empty line and
    // skips.
    writePrivate(historyPath(), m_history.join(u'\n').toLatin1() + '\n');
}

void PanelMemory::saveRecent() const
{
    // Both values share one file, so each save writes both, whichever of them changed.
    QJsonObject root;
    root.insert(QStringLiteral("format"), kRecentFormat);
    root.insert(QStringLiteral("settingsFiles"), QJsonArray::fromStringList(m_recent));
    root.insert(QStringLiteral("snapshotFolder"), m_snapshotFolder);
    writePrivate(recentPath(), QJsonDocument(root).toJson());
}
