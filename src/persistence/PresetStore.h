#pragma once

// Named presets: the panel's settings kept under a name, one settings file
// each (the same format Save Settings To File writes, so a preset can be
// mailed and restored as a file) and an index of names, instruments and
// dates. Also the names an operator gives the instrument's six slots, kept
// here per serial number, since the instrument keeps none.
//
// A file's name is made from the preset's name (letters and digits only,
// made unique), never taken as given: a name cannot reach outside the folder.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

struct Preset {
    QString name;
    QString file; ///< the settings file, a name inside the store's folder
    QString model;
    QString serial;
    QDateTime saved;
    bool operator==(const Preset &) const = default;
};

class PresetStore
{
public:
    static constexpr int kMaxNameLength = 80;

    /// The store under folder (by default $XDG_DATA_HOME/vtlk40/presets).
    explicit PresetStore(QString folder = defaultFolder());
    static QString defaultFolder();

    /// Why a name cannot name a preset ("" when it can): empty, too long,
    /// or holding a control character.
    static QString nameProblem(const QString &name);

    /// The presets, oldest first. A damaged index is said on stderr and
    /// rebuilt from the settings files in the folder.
    QList<Preset> list() const;
    /// Keeps lines under name, replacing a preset of that name.
    bool save(const QString &name, const QStringList &lines, const QString &model,
              const QString &serial, const QDateTime &when, QString &error);
    bool load(const QString &name, QStringList &lines, QString &error) const;
    bool rename(const QString &from, const QString &to, QString &error);
    bool remove(const QString &name, QString &error);
    /// The full path of a preset's settings file; empty for an unknown name.
    QString filePath(const QString &name) const;

    /// Slot names (index 1..6, empty when none) of the instrument with serial.
    QStringList slotNames(const QString &serial) const;
    bool setSlotName(const QString &serial, int slot, const QString &name, QString &error);

    QString folder() const { return m_folder; }
    QString indexPath() const;
    QString slotNamesPath() const;

private:
    bool writeIndex(const QList<Preset> &presets, QString &error) const;
    QString freeFileName(const QString &name, const QList<Preset> &presets) const;
    QString m_folder;
};
