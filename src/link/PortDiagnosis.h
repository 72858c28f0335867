#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <sys/types.h>

/**
 * What trying one port found, for the operator: the scan's "No device found"
 * question lists it per port, the port picker shows it beside a port that
 * would not open.
 *
 * | status           | meaning                                             |
 * |------------------|-----------------------------------------------------|
 * | Opened           | the port opened (and, in a scan, is the instrument)  |
 * | OtherModel       | opened and answered, but as another model (detail)   |
 * | NoAnswer         | opened, nothing answered the identification          |
 * | PermissionDenied | the user may not open it (detail: the device group)  |
 * | Busy             | another program holds it (detail: who, when known)   |
 * | NoSuchDevice     | the entry names no device (unplugged, dangling link) |
 * | NotSerial        | a file, folder or FIFO, or a device without a line   |
 * | Failed           | any other open failure (detail: the system's words)  |
 */
enum class PortStatus {
    Opened,
    OtherModel,
    NoAnswer,
    PermissionDenied,
    Busy,
    NoSuchDevice,
    NotSerial,
    Failed
};

/// One port tried.
struct PortFinding {
    int number = 0;
    QString device;
    PortStatus status = PortStatus::Opened;
    QString detail;
    QString stableName = {}; ///< the device's lasting name, "usb-VTL_K40_40123-if00"; may be empty
};

/// The status an open that failed with errno error stands for.
PortStatus statusOfOpenError(int error);

/**
 * The finding for port number's device after an open that failed with
 * status and errno error: fills in who holds a busy port and which group
 * may open a denied one.
 */
PortFinding diagnoseOpenFailure(int number, const QString &device, PortStatus status, int error);

/// True when the device's name exists at all (a dangling link counts).
bool portEntryExists(const QString &device);

/**
 * Which processes have which devices open, from one walk over /proc/PID/fd
 * (only the user's own processes can be read there). The walk stops after a
 * time budget, so that a machine with many processes does not hold the scan.
 */
class OpenDeviceIndex
{
public:
    static constexpr std::chrono::milliseconds kWalkBudget{500};

    static OpenDeviceIndex build(std::chrono::milliseconds budget = kWalkBudget,
                                 const QString &procRoot = QStringLiteral("/proc"));
    /// Processes with the device (a canonical path) open, in /proc's order.
    /// For a pseudo-terminal the process holding its master side is the far
    /// end of the line (a simulated instrument), not another user of it.
    QList<qint64> holders(const QString &canonical) const;
    /// False when the budget ran out before every process was looked at.
    bool complete() const { return m_complete; }

private:
    QHash<QString, QList<qint64>> m_holders;
    QHash<QString, QList<qint64>> m_ptyMasters; // "/dev/pts/7": who holds its master
    bool m_complete = true;
};

/// While one lives (a scan, the picker's probes), the /proc walk behind
/// portHolders is made once, at the first busy port, and shared.
class SharedHolderWalk
{
public:
    SharedHolderWalk();
    ~SharedHolderWalk();
    SharedHolderWalk(const SharedHolderWalk &) = delete;
    SharedHolderWalk &operator=(const SharedHolderWalk &) = delete;
};

/// The processes holding device ("vtlk40 (process 4242)"), as far as /proc
/// shows them; this process is left out. Empty when none can be named.
QString portHolders(const QString &device);

/// The other processes that have device open right now (a fresh walk),
/// named as portHolders does; empty when there are none.
QString otherOpeners(const QString &device);

/**
 * The reason after "permission denied: " for a device of that owner, group
 * and mode: the group advice only where joining the group would grant
 * access (the group may read and write, and it is not root's).
 */
QString permissionText(const QString &owner, const QString &group, mode_t mode, gid_t gid,
                       bool runsInGroup);

/// A short reason for a list entry ("busy", "permission denied").
QString shortReason(const PortFinding &finding);
/// The full reason, with what to do about it where there is something.
QString reasonText(const PortFinding &finding);
/// "COM3 (/dev/ttyUSB0 · usb-VTL_K40_40123-if00): " + reasonText; a finding
/// without a number (a device given as a path) is named by its device alone.
QString findingLine(const PortFinding &finding);

/// The details paragraph of the "No device found" question: one line per
/// port tried, or that there is no serial device at all (naming portDir,
/// the port folder, when one is set). Lines end in LF CR like the question's own.
QString scanDetails(const QList<PortFinding> &findings, const QString &portDir = {});
