#pragma once

#include <QString>
#include <QStringList>

/// Highest port number the program offers (COM1 to COM100).
inline constexpr int kMaxPortNumber = 100;

/**
 * The device file behind port number n (COMn), as the desktop platform maps it.
 * With VTLK40_PORT_DIR set, port n is the entry "$VTLK40_PORT_DIR/COMn" (usually
 * a symbolic link; a missing or dangling one simply does not open). Otherwise
 * the serial devices found at the first call are numbered from COM1 upward:
 * /dev/ttyACM*, /dev/ttyUSB*, /dev/rfcomm*, then the /dev/ttyS* that are real
 * UARTs, each group in numeric order; only character devices count. Empty
 * when n names no device.
 */
QString defaultPortDevice(int number);

/// Makes port number n name device from now on (a device given on the
/// command line that the numbering does not reach).
void assignPortDevice(int number, const QString &device);

/// How the operator knows port number n: "COM5", or the path given on the
/// command line for the number lent to it (assignPortDevice), escaped to show.
QString portName(int number);
/// That path; empty when port n goes by its number.
QString portGivenAsPath(int number);

/// The serial devices numbered from COM1 upward when no port directory is
/// set: character devices only, from the folder devDir.
QStringList enumerateSerialDevices(const QString &devDir = QStringLiteral("/dev"));

/**
 * Why the name device goes by is not to be trusted, so that the port is not
 * opened: its folder belongs to a user other than root and this one, or
 * others or a group other than this user's own may write to it, or the entry
 * itself (usually a link) belongs to another user. Either way
 * someone else decides which device the name opens, this user's own terminal
 * included. Empty when neither; the device a link leads to is not judged.
 */
QString untrustedPortName(const QString &device);
