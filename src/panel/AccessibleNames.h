#pragma once

#include <QString>

class QWidget;

/**
 * The name assistive technology announces for a control of the panel: its
 * own label ("Periods to Average", a check box's caption) or its group's
 * caption without the unit ("Delay" of "Delay (s)"), with the channel in
 * front for the controls of a channel page ("Ch B Delay", "Ch A Enabled").
 * channel is 1..6 for those, 0 for the others.
 */
QString accessibleControlName(const QString &label, int channel);

/// The words a unit is read as: "s" gives "in seconds", "V" "in volts".
QString accessibleUnitWords(const QString &unit);

/// Lists are announced by their name and read by their value; installed
/// before the first list exists, whose interface is kept once made.
void installSelectionListAccessibility();

/// Names every list, check box, check list and spin editor under client by
/// the rules above, and puts the editors' units into their descriptions.
void nameControlsForAssistiveTechnology(QWidget *client);
