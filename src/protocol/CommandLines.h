#pragma once

#include <QString>
#include <QStringList>

/// Splits text into lines as the instrument reads them: CR LF, LF and a lone
/// CR each end a line (a CR inside a line would reach it as a line of its
/// own). A line end after the last line adds no empty line, so empty text
/// has no lines.
QStringList splitCommandLines(const QString &text);
