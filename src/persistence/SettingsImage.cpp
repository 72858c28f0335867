#include "persistence/SettingsImage.h"

#include <QLocale>

QString settingsImageDateLine(const QDateTime &when)
{
    // The operator's own date and time formats, as the communication log's header.
    const QLocale local = QLocale::system();
    return QStringLiteral("// ") + local.toString(when.date(), QLocale::ShortFormat) +
           QLatin1Char(',') + local.toString(when.time(), QLocale::LongFormat);
}

QString instrumentCaption(const TIdentity &identity, int portNumber)
{
    const QString maker = identity.InstrumentMaker == QLatin1StringView("VTL")
                              ? QStringLiteral("Vostrel")
                              : QStringLiteral("Unknown");
    return maker + QStringLiteral(" Model ") + identity.InstrumentModel +
           QStringLiteral("  Serial Number: ") + QString::number(identity.InstrumentSerial) +
           QStringLiteral(" ComPort: ") + QString::number(portNumber);
}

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
    return line.contains(QLatin1StringView("//"));
}

QByteArray settingsFileBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}
