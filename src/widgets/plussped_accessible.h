#pragma once

#include <QString>

class TPlusSpinEdit;

/**
 * Assistive technology sees a spin editor as a spin box named after its
 * group ("Delay" for the group "Delay (s)"), with its value as text and unit
 * ("0.000001000 s"), its limits and its step, and two buttons "increase" and
 * "decrease" that step it. Installed once by the program entry (and by tests).
 */
void installSpinEditAccessibility();

/// Tells assistive technology that editor's value changed.
void notifySpinValueChanged(TPlusSpinEdit *editor);

/// A group caption split into its name and the unit in its trailing
/// parentheses: "Delay (s)" gives "Delay" and "s"; "Burst Count" no unit.
struct CaptionParts {
    QString name;
    QString unit;
    bool operator==(const CaptionParts &) const = default;
};
CaptionParts splitCaption(const QString &caption);
