#pragma once

// What the panel remembers between runs, in the XDG folders of the user:
// the terminal's lines, the settings files used last, the folder snapshots
// went to. Nothing here is sent to the instrument; a missing or damaged file
// is ignored with one line on stderr.

#include <QString>
#include <QStringList>

/// $XDG_DATA_HOME/vtlk40, $XDG_CONFIG_HOME/vtlk40 or $XDG_STATE_HOME/vtlk40;
/// a variable unset, empty or not an absolute path falls back to
/// ~/.local/share, ~/.config or ~/.local/state.
enum class XdgFolder { Data, Config, State };
QString xdgFolder(XdgFolder which);

/// Says on stderr that a memory file was ignored, and why.
void warnMemoryIgnored(const QString &path, const QString &why);

class PanelMemory
{
public:
    static constexpr int kMaxHistory = 200;
    static constexpr int kMaxRecentFiles = 8;

    /// The files under folder (by default the XDG state folder).
    explicit PanelMemory(QString folder = xdgFolder(XdgFolder::State));

    /// Reads what was kept; a missing file is nothing kept, a damaged one is
    /// ignored with a word on stderr.
    void load();

    const QStringList &history() const { return m_history; }
    const QStringList &recentSettingsFiles() const { return m_recent; }
    const QString &snapshotFolder() const { return m_snapshotFolder; }

    /// Each writes its file at once (whole or not at all, private to the user).
    void addHistory(const QString &line);
    /// The operator deleted an entry: its latest copy goes from the file too,
    /// so it does not come back at the next start.
    void removeHistory(const QString &line);
    void addRecentSettingsFile(const QString &path);
    void setSnapshotFolder(const QString &folder);

    QString historyPath() const;
    QString recentPath() const;

private:
    void saveHistory() const;
    void saveRecent() const;
    QString m_folder;
    QStringList m_history;
    QStringList m_recent;
    QString m_snapshotFolder;
};
