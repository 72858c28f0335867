#pragma once

#include <QFont>
#include <QString>

/// Family of the front panel's font: Tahoma when installed (the system's own
/// or the one in Wine's font folder), otherwise a close sans-serif.
QString panelFontFamily();

/// The panel font at a pixel size.
QFont panelFont(int pixelSize, bool bold = false);
