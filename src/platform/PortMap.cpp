#include "platform/PortMap.h"

#include "platform/SerialDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool isCharacterDevice(const QString &path)
{
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Devices of one family ("ttyACM") in numeric order: ttyACM2 before ttyACM10.
// A plain file of such a name (what "echo x > /dev/ttyACM0" leaves when no
// adapter is plugged in) is no port.
QStringList devicesOf(const QDir &dev, const QString &family)
{
    const QRegularExpression pattern(QStringLiteral("^%1(\\d+)$").arg(family));
    QList<std::pair<int, QString>> found;
    const QStringList names = dev.entryList({family + QLatin1Char('*')},
                                            QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const auto match = pattern.match(name);
        const QString path = dev.filePath(name);
        if (match.hasMatch() && isCharacterDevice(path))
            found.append({match.captured(1).toInt(), path});
    }
    std::sort(found.begin(), found.end());
    QStringList result;
    for (const auto &entry : found)
        result.append(entry.second);
    return result;
}

// Most ttyS entries are placeholders without hardware behind them; the kernel
// reports those with the UART type "unknown" (0).
bool isRealUart(const QString &device)
{
    const QString name = device.section(QLatin1Char('/'), -1);
    QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(name));
    if (type.open(QIODevice::ReadOnly))
        return type.readAll().trimmed().toInt() != PORT_UNKNOWN;
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    serial_struct info{};
    const bool real = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return real;
}

// Set by assignPortDevice; it wins over the folder and the numbering.
int g_assignedNumber = 0;
QString g_assignedDevice;

} // namespace

void assignPortDevice(int number, const QString &device)
{
    g_assignedNumber = number;
    g_assignedDevice = device;
}

QString portGivenAsPath(int number)
{
    return number > 0 && number == g_assignedNumber ? g_assignedDevice : QString();
}

QString portName(int number)
{
    const QString path = portGivenAsPath(number);
    return path.isEmpty() ? QStringLiteral("COM%1").arg(number) : escapedText(path);
}

QStringList enumerateSerialDevices(const QString &devDir)
{
    const QDir dev(devDir);
    QStringList devices;
    for (const char *family : {"ttyACM", "ttyUSB", "rfcomm"})
        devices += devicesOf(dev, QLatin1String(family));
    for (const QString &uart : devicesOf(dev, QStringLiteral("ttyS")))
        if (isRealUart(uart))
            devices.append(uart);
    return devices.mid(0, kMaxPortNumber);
}

QString defaultPortDevice(int number)
{
    if (number < 1 || number > kMaxPortNumber)
        return {};
    if (number == g_assignedNumber)
        return g_assignedDevice;
    const QString dir = qEnvironmentVariable("VTLK40_PORT_DIR");
    if (!dir.isEmpty())
        return QDir(dir).filePath(QStringLiteral("COM%1").arg(number));
    // Numbered once, so COMn keeps naming the same device for the whole run.
    static const QStringList devices = enumerateSerialDevices();
    return number <= devices.size() ? devices.at(number - 1) : QString();
}

QString untrustedPortName(const QString &device)
{
    const uid_t me = ::geteuid();
    const auto trusted = [me](uid_t owner) { return owner == 0 || owner == me; };
    // A folder writable by this user's own group is common (a umask of 002
    // with a group per user) and not counted; another group's is.
    const auto othersWrite = [](const struct stat &folder) {
        return (folder.st_mode & S_IWOTH) != 0 ||
               ((folder.st_mode & S_IWGRP) != 0 && folder.st_gid != ::getegid());
    };
    const QFileInfo entry(device);
    const QString folder = entry.absolutePath();
    struct stat st {
    };
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0 &&
        (!trusted(st.st_uid) || othersWrite(st)))
        return QStringLiteral("the folder %1 may be written by other users, who could put any "
                              "device under its names; not used")
            .arg(escapedText(QDir::toNativeSeparators(folder)));
    if (::lstat(QFile::encodeName(entry.absoluteFilePath()).constData(), &st) == 0 &&
        !trusted(st.st_uid))
        return QStringLiteral("%1 belongs to another user (uid %2), who could point it at any "
                              "device; not used")
            .arg(escapedText(entry.fileName()))
            .arg(st.st_uid);
    return {};
}
