#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/// One setting that differs between two sets of setting lines.
struct SettingDifference {
    QString setting; ///< the line's header, ":PULS3:DEL"
    QString before;  ///< its value in the first set; empty when it had none
    QString now;     ///< its value in the second set; empty when it has none

    bool operator==(const SettingDifference &) const = default;
};

/**
 * The settings whose values differ between two lists of setting lines
 * (header, one blank, value; comment lines are left out), in the order of
 * `now`, then those only `before` has. A header given twice counts with its
 * last value, as the instrument would keep it.
 */
QList<SettingDifference> settingsDifferences(const QStringList &before, const QStringList &now);
