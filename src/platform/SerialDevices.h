#pragma once

#include <QString>

#include <sys/types.h>

/// Where the kernel's views of the devices are; tests point them at a fake tree.
struct DeviceRoots {
    QString sys = QStringLiteral("/sys");
    QString dev = QStringLiteral("/dev");
    QString proc = QStringLiteral("/proc");
};

/**
 * What identifies a serial device for longer than one plug-in: COM numbers
 * and /dev/ttyACM0 follow the plug order, the USB serial number does not.
 * Empty fields are unknown (not a USB device, or the device does not say).
 */
struct SerialIdentity {
    QString byIdPath;  ///< "/dev/serial/by-id/usb-VTL_K40_40123-if00", as is: escape to show
    QString vendorId;  ///< "16d0", as the device reports it
    QString productId; ///< "0c8b"
    QString product;   ///< the product string, control characters escaped
    QString serial;    ///< the serial number, control characters escaped

    bool isUsb() const { return !vendorId.isEmpty() || !productId.isEmpty(); }
    bool isEmpty() const { return byIdPath.isEmpty() && !isUsb(); }
    bool operator==(const SerialIdentity &) const = default;
};

/**
 * The identity of device (a path, links followed) from sysfs
 * (/sys/class/tty/NAME/device and the USB device above it: idVendor,
 * idProduct, product, serial) and the /dev/serial/by-id link naming it.
 */
SerialIdentity serialIdentity(const QString &device, const DeviceRoots &roots = {});

/// Short name for a line ("usb-VTL_K40_40123-if00", else "USB 16d0:0c8b K40
/// serial 40123"), escaped (escapedText); empty when nothing is known.
QString stableName(const SerialIdentity &identity);

/// Several lines for a tooltip: the by-id path, then "USB 16d0:0c8b", the
/// product and the serial number, escaped; empty when nothing is known.
QString identityDetails(const SerialIdentity &identity);

/**
 * Whether the character device rdev is a terminal, decided without opening
 * it: sysfs names the class of every registered device (/sys/dev/char/M:m);
 * pseudo-terminals are not registered there, so the tty drivers' number
 * ranges (/proc/tty/drivers) decide for the rest.
 */
bool isTerminalDevice(dev_t rdev, const DeviceRoots &roots = {});

/**
 * Text from outside (a process name, a USB string, a device's or a link's
 * name: anyone who can name a file can put anything in it) made safe to show
 * in a line, the one way every such name is shown: control characters
 * become \n, \t or \xHH, bidirectional controls (which reorder what follows
 * them) \u202e, and the backslash \\.
 */
QString escapedText(const QString &text);
