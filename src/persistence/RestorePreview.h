#pragma once

// What a settings file would change before it is restored: whose instrument
// it was saved from (its header comments) and which settings differ from the
// panel's. Plain text in, plain lists out; the dialog that asks is elsewhere.

#include <QList>
#include <QString>
#include <QStringList>

/// The instrument a settings file names in its header, as Save writes it
/// ("// Vostrel  Model K40  Serial Number: 40123 ComPort: 5").
struct SettingsFileOrigin {
    bool known = false; ///< the header names a model (hand-written files may not)
    QString model;
    QString serial;
};

SettingsFileOrigin settingsFileOrigin(const QStringList &lines);

/// One setting the restore would change.
struct SettingChange {
    QString setting;  ///< the command header, ":PULS1:DEL" (as the panel writes it when known)
    QString now;      ///< the panel's value, "—" when the panel has none
    QString fromFile; ///< the file's value (the last one when a setting repeats)
    bool operator==(const SettingChange &) const = default;
};

/**
 * The settings whose value in `file` differs from `panel` (both settings
 * image lines: a command header, a blank or tab, the value; comments are
 * skipped), in file order, compared as the instrument reads a line: headers
 * in any letter case, numbers as numbers ("5e-6" equals "0.000005"), words
 * in any letter case and ON/OFF as 1/0. A setting given more than once is
 * listed once, at its last line, with its last value. Linear in the lines.
 */
QList<SettingChange> settingsChanges(const QStringList &panel, const QStringList &file);
