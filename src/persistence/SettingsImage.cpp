/*
 * Builds the comment lines at the head of a settings image, tells comment lines from commands and
 * turns lines into file bytes. The header lines begin with the same "//" that
 * isSettingsCommentLine() looks for, so code that filters with it passes over them.
 */
#include "persistence/SettingsImage.h"

#include "platform/NumberFormat.h"
#include "platform/SerialDevices.h"

QString settingsImageDateLine(const QDateTime &when)
{
    return QStringLiteral("// ") + dateCommaLongTime(when);
}

QString instrumentCaption(const TIdentity &identity, int portNumber)
{
    return instrumentCaption(identity, QString::number(portNumber));
}

QString instrumentCaption(const TIdentity &identity, const QString &port)
{
    // The match is exact: "vtl" in small letters gives "Unknown".
    const QString maker = identity.InstrumentMaker == QLatin1StringView("VTL")
                              ? QStringLiteral("Vostrel")
                              : QStringLiteral("Unknown");
    return maker + QStringLiteral(" Model ") + identity.InstrumentModel +
           QStringLiteral("  Serial Number: ") + QString::number(identity.InstrumentSerial) +
           // A device path may hold a line break: in a saved file's header it
           // would start a line that a restore sends.
           QStringLiteral(" ComPort: ") + escapedText(port);
}

// The caption is written as given, so it must hold no line break.
QStringList settingsImageIdentityLines(const QString &caption, const TIdentity &identity)
{
    return {
        QStringLiteral("// ") + caption,
        QStringLiteral("// Serial Number: ") + QString::number(identity.InstrumentSerial),
        QStringLiteral("// Firmwar Version: ") + identity.FirmwareVersion,
        QStringLiteral("// FPGA Version: ") + identity.FpgaVersion,
    };
}

bool isSettingsCommentLine(const QString &line)
{
    // A command with a remark after it therefore counts as a comment as a whole.
    return line.contains(QLatin1StringView("//"));
}

QByteArray settingsFileBytes(const QStringList &lines)
{
    QByteArray bytes;
    // The last line gets its CR LF too; an empty list gives no bytes.
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}
