#include "link/PortDiagnosis.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

// Lines of the details paragraph; more would push the question's buttons
// off a small screen.
constexpr int kMaxDetailLines = 16;
// Holders named for one busy port.
constexpr int kMaxHolders = 3;
// The group most distributions give serial devices.
const QString kSerialGroup = QStringLiteral("dialout");

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

// Holders of a lock on the device's inode: a copy of this program locks its
// port, and /proc/locks names the locking process to every user.
QList<qint64> lockHolders(const struct stat &st)
{
    QList<qint64> pids;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return pids;
    const QByteArray inode =
        QByteArray::number(qulonglong(major(st.st_dev)), 16).rightJustified(2, '0') + ':' +
        QByteArray::number(qulonglong(minor(st.st_dev)), 16).rightJustified(2, '0') + ':' +
        QByteArray::number(qulonglong(st.st_ino));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "1: FLOCK ADVISORY WRITE pid maj:min:inode start end"; "->" marks a waiter.
        if (fields.size() < 6 || fields.at(1) == "->" || fields.at(5) != inode)
            continue;
        const qint64 pid = fields.at(4).toLongLong();
        if (pid > 0 && !pids.contains(pid))
            pids.append(pid);
    }
    return pids;
}

// Processes with the device open, from their descriptor links (only the
// user's own processes can be read).
QList<qint64> openHolders(const QString &canonical)
{
    QList<qint64> pids;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QDir fds(proc.filePath(entry + QStringLiteral("/fd")));
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(fds.filePath(fd)) == canonical) {
                pids.append(pid);
                break;
            }
        }
    }
    return pids;
}

// The group that may open the device, when its mode gives a group read and
// write; otherwise the usual one.
QString deviceGroup(const QString &device)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0 ||
        (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || st.st_gid == 0)
        return kSerialGroup;
    const group *entry = ::getgrgid(st.st_gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : kSerialGroup;
}

// A model name comes from whatever answered: short and without control characters.
QString printable(const QString &text)
{
    constexpr qsizetype kMaxShown = 40;
    QString shown = text.left(kMaxShown);
    for (QChar &c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return text.size() > kMaxShown ? shown + QStringLiteral("...") : shown;
}

} // namespace

PortStatus statusOfOpenError(int error)
{
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return PortStatus::NoSuchDevice;
    case EACCES:
    case EPERM:
        return PortStatus::PermissionDenied;
    case EBUSY:
    case EWOULDBLOCK:
        return PortStatus::Busy;
    case ENOTTY:
    case EISDIR:
        return PortStatus::NotSerial;
    default:
        return PortStatus::Failed;
    }
}

PortFinding diagnoseOpenFailure(int number, const QString &device, PortStatus status, int error)
{
    PortFinding finding{number, device, status, {}};
    switch (status) {
    case PortStatus::Busy:
        finding.detail = portHolders(device);
        break;
    case PortStatus::PermissionDenied:
        finding.detail = deviceGroup(device);
        break;
    case PortStatus::Failed:
        finding.detail = QString::fromLocal8Bit(std::strerror(error));
        break;
    default:
        break;
    }
    return finding;
}

bool portEntryExists(const QString &device)
{
    struct stat st {
    };
    return !device.isEmpty() && ::lstat(QFile::encodeName(device).constData(), &st) == 0;
}

QString portHolders(const QString &device)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return {};
    QList<qint64> pids = lockHolders(st);
    if (pids.isEmpty())
        pids = openHolders(QFileInfo(device).canonicalFilePath());
    pids.removeAll(qint64(::getpid()));

    QStringList named;
    for (const qint64 pid : pids) {
        const QString name = processName(pid);
        named.append(name.isEmpty() ? QStringLiteral("process %1").arg(pid)
                                    : QStringLiteral("%1 (process %2)").arg(name).arg(pid));
        if (named.size() == kMaxHolders)
            break;
    }
    return named.join(QStringLiteral(", "));
}

QString shortReason(const PortFinding &finding)
{
    // In the order of PortStatus.
    static constexpr const char *kShortReasons[] = {
        "opened", "another model",  "no answer",           "permission denied",
        "busy",   "no such device", "not a serial device", "cannot open",
    };
    static_assert(std::size(kShortReasons) == std::size_t(PortStatus::Failed) + 1);
    return QLatin1String(kShortReasons[std::size_t(finding.status)]);
}

QString reasonText(const PortFinding &finding)
{
    const QString &detail = finding.detail;
    switch (finding.status) {
    case PortStatus::OtherModel:
        return detail.isEmpty()
                   ? QStringLiteral("answered, but not as the instrument")
                   : QStringLiteral("answered as another model (\"%1\")").arg(printable(detail));
    case PortStatus::NoAnswer:
        return QStringLiteral("opened, no answer");
    case PortStatus::PermissionDenied:
        return QStringLiteral("permission denied: add yourself to the %1 group with "
                              "\"sudo usermod -aG %1 $USER\", then log in again")
            .arg(detail.isEmpty() ? kSerialGroup : detail);
    case PortStatus::Busy:
        return detail.isEmpty() ? QStringLiteral("busy: held by another program")
                                : QStringLiteral("busy: held by %1").arg(detail);
    case PortStatus::Failed:
        return detail.isEmpty() ? shortReason(finding)
                                : QStringLiteral("cannot open: %1").arg(detail);
    default:
        return shortReason(finding);
    }
}

QString findingLine(const PortFinding &finding)
{
    return QStringLiteral("COM%1 (%2): %3")
        .arg(finding.number)
        .arg(QDir::toNativeSeparators(finding.device), reasonText(finding));
}

QString scanDetails(const QList<PortFinding> &findings)
{
    const QString lineEnd = QStringLiteral("\n\r");
    if (findings.isEmpty())
        return QStringLiteral("No serial device was found on this computer.");
    QStringList lines{QStringLiteral("Ports tried:")};
    const int shown = findings.size() > kMaxDetailLines ? kMaxDetailLines - 1 : findings.size();
    for (int i = 0; i < shown; ++i)
        lines.append(findingLine(findings.at(i)));
    if (shown < findings.size())
        lines.append(QStringLiteral("and %1 more ports").arg(findings.size() - shown));
    return lines.join(lineEnd);
}
