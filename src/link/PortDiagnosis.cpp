/*
 * Turns a failed attempt to open a port into words for the operator. An errno becomes a PortStatus
 * in statusOfOpenError, diagnoseOpenFailure asks the system for what fits that status and stores
 * it as the finding's detail, and shortReason, reasonText, findingLine and scanDetails format the
 * result. An empty detail means that nothing more was found out, and the texts have a wording for
 * it. Holders of a busy port are looked up in /proc/locks first, then by an OpenDeviceIndex walk
 * that living SharedHolderWalk objects share through two globals. Those globals have no lock, so
 * keep their use on one thread.
 */
#include "link/PortDiagnosis.h"

#include "platform/Platform.h"
#include "platform/PortMap.h"
#include "platform/SerialDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <iterator>
#include <optional>
#include <pwd.h>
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

// Any process may name itself anything: its name is escaped before it is shown.
QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    // The process may have ended since its pid was found; with an empty name namedProcesses falls
    // back to "process 4242".
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    QByteArray name = comm.readAll();
    if (name.endsWith('\n'))
        name.chop(1);
    return escapedText(QString::fromLocal8Bit(name));
}

QString namedProcesses(QList<qint64> pids)
{
    // This process is taken out before counting, so it does not use up one of the kMaxHolders
    // places. Of five others, the first three are named in the order given and the rest are
    // dropped without a mark.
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

// How many SharedHolderWalk objects are alive. The index below is kept just while this is above 0,
// so the holders seen in one scan do not turn up in the next.
int g_sharedWalks = 0;
std::optional<OpenDeviceIndex> g_sharedIndex;

// Holders of the device from the shared walk, or a walk of their own.
QList<qint64> openHolders(const QString &canonical)
{
    if (g_sharedWalks == 0)
        return OpenDeviceIndex::build().holders(canonical);
    // The index is a snapshot from the first lookup: a process that opens a device later in the
    // same scan is not in it.
    if (!g_sharedIndex)
        g_sharedIndex = OpenDeviceIndex::build();
    return g_sharedIndex->holders(canonical);
}

// Holders of a lock on the device's inode: a copy of this program locks its
// port, and /proc/locks names the locking process to every user.
QList<qint64> lockHolders(const struct stat &st)
{
    QList<qint64> pids;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return pids;
    // Builds the key as the kernel prints it, device numbers in hex with at least two digits and
    // the inode in decimal: device 0:5 with inode 1234 gives "00:05:1234". It takes st_dev, the
    // file system holding the node, and not st_rdev, the device the node stands for.
    const QByteArray inode =
        QByteArray::number(qulonglong(major(st.st_dev)), 16).rightJustified(2, '0') + ':' +
        QByteArray::number(qulonglong(minor(st.st_dev)), 16).rightJustified(2, '0') + ':' +
        QByteArray::number(qulonglong(st.st_ino));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        // The columns are padded with runs of spaces; simplified() reduces these to one, so that
        // the field positions hold.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "1: FLOCK ADVISORY WRITE pid maj:min:inode start end"; "->" marks a waiter.
        if (fields.size() < 6 || fields.at(1) == "->" || fields.at(5) != inode)
            continue;
        const qint64 pid = fields.at(4).toLongLong();
        // A lock that belongs to no single process is listed with pid -1. A process with several
        // locks on the device is taken once.
        if (pid > 0 && !pids.contains(pid))
            pids.append(pid);
    }
    return pids;
}

// A model name comes from whatever answered: short and without control
// characters or reordering marks.
QString printable(const QString &text)
{
    constexpr qsizetype kMaxShown = 40;
    // The cut comes first and the replacement is one for one, so at most 40 characters of the name
    // remain. A name of 41 characters ends in "...", one of 40 is shown whole.
    QString shown = text.left(kMaxShown);
    for (QChar &c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || escapedText(c) != QString(c))
            c = QLatin1Char('?');
    return text.size() > kMaxShown ? shown + QStringLiteral("...") : shown;
}

// Writes the mode as ls does: a character device with mode 0660 gives "crw-rw----". Bit 8 is the
// owner's read permission, and (8 - bit) % 3 runs through r, w and x for owner, group and others
// in turn.
QString modeText(mode_t mode)
{
    QString text = S_ISCHR(mode) ? QStringLiteral("c") : QStringLiteral("-");
    const char *letters = "rwx";
    for (int bit = 8; bit >= 0; --bit)
        text += (mode & (1u << bit)) ? QLatin1Char(letters[(8 - bit) % 3]) : QLatin1Char('-');
    return text;
}

QString permissionDetail(const QString &device)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return {};
    const passwd *owner = ::getpwuid(st.st_uid);
    const group *grp = ::getgrgid(st.st_gid);
    // The first getgroups call asks for the number of groups, the second fills the list. A failure
    // of the second, -1, is turned into an empty list.
    QList<gid_t> groups(::getgroups(0, nullptr));
    groups.resize(std::max(::getgroups(int(groups.size()), groups.data()), 0));
    // The effective group is compared separately because getgroups need not include it. Both
    // describe the running process: a user added to the group after logging in still counts as
    // outside it here.
    const bool runsInGroup = ::getegid() == st.st_gid || groups.contains(st.st_gid);
    return permissionText(owner ? QString::fromLocal8Bit(owner->pw_name)
                                : QString::number(st.st_uid),
                          grp ? QString::fromLocal8Bit(grp->gr_name) : QString::number(st.st_gid),
                          st.st_mode, st.st_gid, runsInGroup);
}

// Why a port's name leads nowhere: the folder without the entry, the link
// without its device, or a number beyond the devices found.
QString missingDetail(const QString &device)
{
    // No device belongs to this number, so the devices are counted from COM1 up to the first gap.
    // With two found, asking for COM5 gives "this computer has 2 serial devices, COM1 to COM2".
    if (device.isEmpty()) {
        int found = 0;
        while (found < kMaxPortNumber && !platform().portDevice(found + 1).isEmpty())
            ++found;
        return found == 0 ? QStringLiteral("no serial device was found on this computer")
                          : QStringLiteral("this computer has %1 serial device%2, COM1 to COM%1")
                                .arg(found)
                                .arg(found == 1 ? "" : "s");
    }
    const QFileInfo entry(device);
    // portEntryExists looks at the link itself, so a dangling link passes this test and is
    // explained by the next one.
    if (!portEntryExists(device))
        return QStringLiteral("the folder %1 has no entry %2")
            .arg(escapedText(QDir::toNativeSeparators(entry.absolutePath())),
                 escapedText(entry.fileName()));
    if (entry.isSymLink())
        return QStringLiteral("it links to %1, which does not exist")
            .arg(escapedText(entry.symLinkTarget()));
    return {};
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
    // EBUSY comes from opening a terminal that another program has set to exclusive use,
    // EWOULDBLOCK from the non-blocking flock in TZRComPort::openDevice. On Linux EAGAIN is the
    // same number as EWOULDBLOCK and cannot have a case of its own.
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

// Looks at the system as it is at the time of the call, not as it was when the open failed, so
// call it right after the failure: a holder may be gone a moment later.
PortFinding diagnoseOpenFailure(int number, const QString &device, PortStatus status, int error)
{
    PortFinding finding{number, device, status, {}, {}};
    finding.stableName = stableName(serialIdentity(device));
    switch (status) {
    case PortStatus::Busy:
        finding.detail = portHolders(device);
        break;
    case PortStatus::PermissionDenied:
        // Asked first because openDevice refuses such a name with this same status before it looks
        // at the device. The owner and mode from permissionDetail would then explain a refusal
        // they had no part in.
        finding.detail = untrustedPortName(device);
        if (finding.detail.isEmpty())
            finding.detail = permissionDetail(device);
        break;
    case PortStatus::NoSuchDevice:
        finding.detail = missingDetail(device);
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
    // The lock table is one short file and also names other users' processes. The walk costs more
    // and is made when no lock is found, for programs that open a port without locking it.
    QList<qint64> pids = lockHolders(st);
    if (pids.isEmpty())
        pids = openHolders(QFileInfo(device).canonicalFilePath());
    return namedProcesses(pids);
}

SharedHolderWalk::SharedHolderWalk()
{
    ++g_sharedWalks;
}

SharedHolderWalk::~SharedHolderWalk()
{
    // Counting lets these objects nest: when an inner one ends and the count goes from 2 to 1, the
    // index stays for the outer one.
    if (--g_sharedWalks == 0)
        g_sharedIndex.reset();
}

QString otherOpeners(const QString &device)
{
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    return namedProcesses(OpenDeviceIndex::build().holders(canonical));
}

OpenDeviceIndex OpenDeviceIndex::build(std::chrono::milliseconds budget, const QString &procRoot)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + budget;
    OpenDeviceIndex index;
    const QByteArray root = QFile::encodeName(procRoot);
    DIR *proc = ::opendir(root.constData());
    if (!proc)
        return index;
    char target[4096];
    while (const dirent *process = ::readdir(proc)) {
        char *end = nullptr;
        // Keeps the entries that are numbers throughout: "4242" is read to its end, while "self"
        // or "meminfo" gives 0 and is skipped.
        const qint64 pid = std::strtoll(process->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        // Checked once per process, so the descriptors of a process already begun are read to the
        // end. What was found up to here stays in the index.
        if (Clock::now() > deadline) {
            index.m_complete = false;
            break;
        }
        const QByteArray fdDir = root + '/' + process->d_name + "/fd";
        DIR *fds = ::opendir(fdDir.constData());
        if (!fds)
            continue; // another user's process, or it just ended
        while (const dirent *fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            const QByteArray link = fdDir + '/' + fd->d_name;
            // readlink adds no terminating zero, so the length is passed on to fromLocal8Bit. A
            // failed call returns -1 and is dropped by the size test below.
            const ssize_t size = ::readlink(link.constData(), target, sizeof target - 1);
            // Only devices matter; sockets, pipes and files are most of the links.
            if (size <= 5 || std::strncmp(target, "/dev/", 5) != 0)
                continue;
            QString device = QString::fromLocal8Bit(target, size);
            QHash<QString, QList<qint64>> *map = &index.m_holders;
            if (device == QLatin1String("/dev/ptmx") || device == QLatin1String("/dev/pts/ptmx")) {
                // A pseudo-terminal's master: its fdinfo names the terminal.
                QFile info(
                    QString::fromLocal8Bit(root + '/' + process->d_name + "/fdinfo/" + fd->d_name));
                if (!info.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray text = info.readAll();
                const qsizetype at = text.indexOf("tty-index:");
                if (at < 0)
                    continue;
                // Skips the 10 characters of "tty-index:" and reads up to the end of that line: an
                // index of 7 gives "/dev/pts/7". The master is thus filed under the path of its
                // terminal, where holders() looks for it.
                device = QStringLiteral("/dev/pts/%1")
                             .arg(text.mid(at + 10, text.indexOf('\n', at) - at - 10)
                                      .trimmed()
                                      .toLongLong());
                map = &index.m_ptyMasters;
            }
            // The descriptors of one process come in a row, so comparing with the last pid is
            // enough to list it once per device.
            QList<qint64> &pids = (*map)[device];
            if (pids.isEmpty() || pids.last() != pid)
                pids.append(pid);
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return index;
}

// The keys are link targets read from /proc, so a path that still goes through a link finds
// nothing. If processes 10 and 20 have /dev/pts/7 open and 20 also holds its master, the result is
// 10 alone.
QList<qint64> OpenDeviceIndex::holders(const QString &canonical) const
{
    QList<qint64> pids = m_holders.value(canonical);
    for (const qint64 farEnd : m_ptyMasters.value(canonical))
        pids.removeAll(farEnd);
    return pids;
}

QString permissionText(const QString &owner, const QString &group, mode_t mode, gid_t gid,
                       bool runsInGroup)
{
    const QString facts =
        QStringLiteral("owner %1, group %2, mode %3").arg(owner, group, modeText(mode));
    // Both group bits are needed, since a port is opened for reading and writing: 0660 passes,
    // 0640 does not. Group 0 is excluded so that nobody is told to join root's group.
    const bool groupGrants = gid != 0 && (mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (!groupGrants)
        return QStringLiteral("%1; joining a group does not help: an administrator must give the "
                              "device to the %2 group (a udev rule, see "
                              "/usr/share/doc/vtlk40/60-vtlk40.rules)")
            .arg(facts, kSerialGroup);
    if (runsInGroup)
        return QStringLiteral("%1; this program already runs in the %2 group, so something else "
                              "refuses it (an access control list or a security module)")
            .arg(facts, group);
    return QStringLiteral("%1; add yourself to the %2 group with \"sudo usermod -aG %2 $USER\", "
                          "then log in again")
        .arg(facts, group);
}

QString shortReason(const PortFinding &finding)
{
    // In the order of PortStatus.
    static constexpr const char *kShortReasons[] = {
        "opened", "another model",  "no answer",           "permission denied",
        "busy",   "no such device", "not a serial device", "cannot open",
    };
    // Stops the build when a status is added without its word. It counts entries and cannot see
    // their order, and it relies on Failed staying the last status.
    static_assert(std::size(kShortReasons) == std::size_t(PortStatus::Failed) + 1);
    return QLatin1String(kShortReasons[std::size_t(finding.status)]);
}

// Statuses that can carry a detail also have a wording for an empty one. Opened and NotSerial have
// none and use the short reason through the default case.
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
        return detail.isEmpty()
                   ? QStringLiteral("permission denied: add yourself to the %1 group with "
                                    "\"sudo usermod -aG %1 $USER\", then log in again")
                         .arg(kSerialGroup)
                   : QStringLiteral("permission denied: ") + detail;
    case PortStatus::NoSuchDevice:
        return detail.isEmpty() ? shortReason(finding)
                                : QStringLiteral("no such device: ") + detail;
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
    QString device = escapedText(QDir::toNativeSeparators(finding.device));
    if (!finding.stableName.isEmpty())
        device += QStringLiteral(" · ") + finding.stableName;
    if (finding.number <= 0)
        return QStringLiteral("%1: %2").arg(device, reasonText(finding));
    if (device.isEmpty())
        return QStringLiteral("COM%1: %2").arg(finding.number).arg(reasonText(finding));
    // The number is filled in first, then device and reason in a single arg call, so a "%2" or
    // "%3" inside a device name is not taken for a marker.
    return QStringLiteral("COM%1 (%2): %3").arg(finding.number).arg(device, reasonText(finding));
}

QString scanDetails(const QList<PortFinding> &findings, const QString &portDir)
{
    const QString lineEnd = QStringLiteral("\n\r");
    // With a port folder set, the text names that folder, as the fault may lie in its entries and
    // not in the hardware.
    if (findings.isEmpty() && !portDir.isEmpty())
        return QStringLiteral("No port was found: the folder %1 (VTLK40_PORT_DIR) has no entry "
                              "COM1 to COM%2.")
            .arg(QDir::toNativeSeparators(portDir))
            .arg(kMaxPortNumber);
    if (findings.isEmpty())
        return QStringLiteral("No serial device was found on this computer.");
    QStringList lines{QStringLiteral("Ports tried:")};
    // The closing line counts towards the limit, the heading does not: 16 findings are all listed,
    // 17 give 15 lines and "and 2 more ports". The remainder is therefore at least 2, and the
    // plural fits.
    const int shown = findings.size() > kMaxDetailLines ? kMaxDetailLines - 1 : findings.size();
    for (int i = 0; i < shown; ++i)
        lines.append(findingLine(findings.at(i)));
    if (shown < findings.size())
        lines.append(QStringLiteral("and %1 more ports").arg(findings.size() - shown));
    return lines.join(lineEnd);
}
