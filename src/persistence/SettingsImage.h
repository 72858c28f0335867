#pragma once

#include "protocol/Identity.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

/**
 * The settings image: the lines that re-create the instrument's settings.
 * Five comment lines (date, caption, serial number, firmware, FPGA), then the
 * 20 system lines and 13 lines for each channel, each line the query header,
 * one blank and the value (protocol/CommandSet.h builds those lines). As a
 * file every line ends in CR LF, 8-bit text, no byte-order mark.
 */

/// Lines of an image taken from an instrument: 5 + 20 + 6 x 13.
inline constexpr int kSettingsImageLines = 103;
/// Comment lines at the head of an image taken from an instrument.
inline constexpr int kSettingsImageHeaderLines = 5;

/// Caption shown (and written in the image) in demonstration mode.
inline const QString kDemoCaption =
    QStringLiteral("Vostrel  Model K40  Serial Number: 1234 ComPort: Demo");

/// Line 1: "// " + date in the operator's short format + "," + time as
/// hh:mm:ss (dateCommaLongTime).
QString settingsImageDateLine(const QDateTime &when = QDateTime::currentDateTime());

/// The window caption for an identity read on port `portNumber`: "Vostrel"
/// only for the maker "VTL", else "Unknown"; then " Model ", the model,
/// "  Serial Number: ", the serial and " ComPort: " with the port number.
QString instrumentCaption(const TIdentity &identity, int portNumber);
/// The same for a port known by another name (a device path given on the command line).
QString instrumentCaption(const TIdentity &identity, const QString &port);

/// Lines 2 to 5: the caption, the serial number and the two versions.
QStringList settingsImageIdentityLines(const QString &caption, const TIdentity &identity);

/// A line that contains "//" anywhere is a comment, not a command.
bool isSettingsCommentLine(const QString &line);

/// The file form of an image: each line in 8-bit text followed by CR LF.
QByteArray settingsFileBytes(const QStringList &lines);
