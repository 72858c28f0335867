/*
 * Finds out which hardware is behind a serial device path, without opening the device, and words
 * it for display. serialIdentity resolves the path, looks for a by-id link with the same target
 * and climbs the sysfs tree to the USB device; stableName and identityDetails turn the result into
 * text. isTerminalDevice answers a separate question from device numbers alone. The folders come
 * from DeviceRoots, and escapedText cleans the strings before they are shown.
 */
#include "platform/SerialDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

// Between a tty's device folder and its USB device lie the interface and
// for some drivers a port folder: a few levels are enough.
constexpr int kMaxLevelsUp = 4;
// USB strings are short; a longer one is cut rather than flooding a line.
constexpr qsizetype kMaxAttribute = 64;

QString attribute(const QString &folder, const char *name)
{
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The limit counts raw bytes, before trimming and escaping, so the result can be longer than
    // 64 characters. A file that cannot be opened gives the same empty text as an empty one.
    return escapedText(QString::fromUtf8(file.read(kMaxAttribute).trimmed()));
}

QString byIdLink(const QString &canonical, const QString &devRoot)
{
    const QDir byId(devRoot + QStringLiteral("/serial/by-id"));
    const QStringList names =
        byId.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Links are compared by where they lead, not by name. A dangling link resolves to an empty
    // path and cannot match, since the caller passes a non-empty canonical. If several links lead
    // to the device, the first in name order wins.
    for (const QString &name : names)
        if (QFileInfo(byId.filePath(name)).canonicalFilePath() == canonical)
            return byId.filePath(name);
    return {};
}

bool isBidiControl(char16_t c)
{
    // The last two are the line and paragraph separators, which could break a one-line text.
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

// The tty drivers' number ranges: "serial /dev/ttyS 4 64-111 serial".
bool inTtyDriverRange(unsigned devMajor, unsigned devMinor, const QString &procRoot)
{
    QFile drivers(procRoot + QStringLiteral("/tty/drivers"));
    if (!drivers.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : drivers.readAll().split('\n')) {
        // Columns are padded with runs of spaces; simplified() makes them single, so the major
        // number is field 2 and the minor range field 3.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4 || fields.at(2).toUInt() != devMajor)
            continue;
        const QList<QByteArray> range = fields.at(3).split('-');
        bool okFirst = false;
        // Starts true because a lone minor number has no second part to parse: "64-111" covers 64
        // to 111, "0" just 0.
        bool okLast = true;
        const unsigned first = range.first().toUInt(&okFirst);
        const unsigned last = range.size() > 1 ? range.at(1).toUInt(&okLast) : first;
        if (okFirst && okLast && devMinor >= first && devMinor <= last)
            return true;
    }
    return false;
}

} // namespace

SerialIdentity serialIdentity(const QString &device, const DeviceRoots &roots)
{
    SerialIdentity identity;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (canonical.isEmpty())
        return identity;
    identity.byIdPath = byIdLink(canonical, roots.dev);

    // Taken from the resolved path: a link COM1 to /dev/ttyACM0 must be looked up in sysfs as
    // ttyACM0.
    const QString name = canonical.section(QLatin1Char('/'), -1);
    // Resolved like folder below; otherwise the prefix test would fail when the sys root is itself
    // reached through a link.
    const QString sysDevices =
        QFileInfo(roots.sys).canonicalFilePath() + QStringLiteral("/devices");
    QString folder =
        QFileInfo(roots.sys + QStringLiteral("/class/tty/") + name + QStringLiteral("/device"))
            .canonicalFilePath();
    // An empty folder (no such tty, or one without a device link) fails the prefix test at once,
    // and the climb ends on reaching the devices folder. For a tty directly on interface 1-2:1.0,
    // level 0 is that interface and level 1 the USB device 1-2.
    for (int level = 0; level <= kMaxLevelsUp && folder.startsWith(sysDevices + u'/'); ++level) {
        if (QFileInfo::exists(folder + QStringLiteral("/idVendor"))) {
            identity.vendorId = attribute(folder, "idVendor");
            identity.productId = attribute(folder, "idProduct");
            identity.product = attribute(folder, "product");
            identity.serial = attribute(folder, "serial");
            // The nearest match is the device itself; hubs further up have an idVendor too and
            // would overwrite it.
            break;
        }
        folder = folder.section(QLatin1Char('/'), 0, -2);
    }
    return identity;
}

QString stableName(const SerialIdentity &identity)
{
    // byIdPath is stored raw and needs escaping here. The USB fields were escaped when read, and a
    // second pass would double their backslashes.
    if (!identity.byIdPath.isEmpty())
        return escapedText(identity.byIdPath.section(QLatin1Char('/'), -1));
    if (!identity.isUsb())
        return {};
    QStringList parts{QStringLiteral("USB %1:%2").arg(identity.vendorId, identity.productId)};
    if (!identity.product.isEmpty())
        parts.append(identity.product);
    if (!identity.serial.isEmpty())
        parts.append(QStringLiteral("serial ") + identity.serial);
    return parts.join(u' ');
}

QString identityDetails(const SerialIdentity &identity)
{
    QStringList lines;
    if (!identity.byIdPath.isEmpty())
        lines.append(escapedText(identity.byIdPath));
    if (identity.isUsb()) {
        QString usb = QStringLiteral("USB %1:%2").arg(identity.vendorId, identity.productId);
        if (!identity.product.isEmpty())
            usb += u' ' + identity.product;
        lines.append(usb);
        if (!identity.serial.isEmpty())
            lines.append(QStringLiteral("serial number ") + identity.serial);
    }
    return lines.join(u'\n');
}

bool isTerminalDevice(dev_t rdev, const DeviceRoots &roots)
{
    const QString entry =
        QStringLiteral("%1/dev/char/%2:%3").arg(roots.sys).arg(major(rdev)).arg(minor(rdev));
    struct stat st {
    };
    // lstat looks at the entry itself. Once it exists, its class settles the matter, and a device
    // of another class is refused without a look at the driver ranges.
    if (::lstat(QFile::encodeName(entry).constData(), &st) == 0) {
        const QString subsystem = QFile::symLinkTarget(entry + QStringLiteral("/subsystem"));
        return subsystem.section(QLatin1Char('/'), -1) == QLatin1String("tty");
    }
    return inTtyDriverRange(major(rdev), minor(rdev), roots.proc);
}

QString escapedText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // Doubling the backslash keeps a name that really contains "\n" as two characters distinct
        // from one with a line break.
        if (c == u'\\')
            shown += QStringLiteral("\\\\");
        else if (c == u'\n')
            shown += QStringLiteral("\\n");
        else if (c == u'\t')
            shown += QStringLiteral("\\t");
        else if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            shown += QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
        else if (isBidiControl(c))
            shown += QStringLiteral("\\u%1").arg(unsigned(c), 4, 16, QLatin1Char('0'));
        else
            shown += qc;
    }
    return shown;
}
