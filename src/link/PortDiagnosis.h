#pragma once

#include <QList>
#include <QString>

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

/// The processes holding device ("vtlk40 (process 4242)"), as far as /proc
/// shows them; this process is left out. Empty when none can be named.
QString portHolders(const QString &device);

/// A short reason for a list entry ("busy", "permission denied").
QString shortReason(const PortFinding &finding);
/// The full reason, with what to do about it where there is something.
QString reasonText(const PortFinding &finding);
/// "COM3 (/dev/ttyUSB0): " + reasonText.
QString findingLine(const PortFinding &finding);

/// The details paragraph of the "No device found" question: one line per
/// port tried, or that there is no serial device at all. Lines end in LF CR
/// like the question's own.
QString scanDetails(const QList<PortFinding> &findings);
