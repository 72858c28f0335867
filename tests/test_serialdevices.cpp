// Lasting names of serial devices and whether a device is a terminal, read
// from a fake sysfs, /dev and /proc laid out in a temporary folder.

#include "platform/SerialDevices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace
{

class FakeTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        roots = {root.filePath("sys"), root.filePath("dev"), root.filePath("proc")};
    }

    void write(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(root.filePath(path).section('/', 0, -2));
        QFile file(root.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void link(const QString &target, const QString &path)
    {
        QDir().mkpath(root.filePath(path).section('/', 0, -2));
        ASSERT_TRUE(QFile::link(target, root.filePath(path))) << path.toStdString();
    }
    // A USB device folder with its attributes.
    void usbDevice(const QString &folder, const QByteArray &vendor, const QByteArray &product,
                   const QByteArray &productName, const QByteArray &serial)
    {
        write(folder + "/idVendor", vendor + "\n");
        write(folder + "/idProduct", product + "\n");
        if (!productName.isNull())
            write(folder + "/product", productName + "\n");
        if (!serial.isNull())
            write(folder + "/serial", serial + "\n");
    }

    QTemporaryDir root;
    DeviceRoots roots;
};

TEST_F(FakeTree, FindsTheUsbIdentityAndTheByIdName)
{
    // ttyACM0: the tty's device is the USB interface, one below the device.
    const QString acm = "sys/devices/pci0000:00/usb1/1-2";
    usbDevice(acm, "16d0", "0c8b", "K40 Pulse Generator", "40123");
    QDir().mkpath(root.filePath(acm + "/1-2:1.0"));
    link(root.filePath(acm + "/1-2:1.0"), "sys/class/tty/ttyACM0/device");
    write("dev/ttyACM0", "");
    link("../../ttyACM0", "dev/serial/by-id/usb-VTL_K40_Pulse_Generator_40123-if00");

    // ttyUSB1: an adapter's port folder lies two below; no by-id link, no strings,
    // and a serial number with a line break and a right-to-left override in it.
    const QString ftdi = "sys/devices/pci0000:00/usb1/1-3";
    usbDevice(ftdi, "0403", "6001", QByteArray(), "A1\n(x)\u202e");
    QDir().mkpath(root.filePath(ftdi + "/1-3:1.0/ttyUSB1"));
    link(root.filePath(ftdi + "/1-3:1.0/ttyUSB1"), "sys/class/tty/ttyUSB1/device");
    write("dev/ttyUSB1", "");

    // ttyS0: a UART on the board, nothing USB above it.
    write("sys/devices/platform/serial8250/driver_override", "");
    link(root.filePath("sys/devices/platform/serial8250"), "sys/class/tty/ttyS0/device");
    write("dev/ttyS0", "");
    // A device given through a link of the operator's own.
    link(root.filePath("dev/ttyACM0"), "ports/COM3");
    // ttyACM1: a by-id name anyone who can make a link may choose, with a line
    // break, a terminal's escape and a right-to-left override in it.
    write("dev/ttyACM1", "");
    const QString forged = QString("usb-K40\nCOM1: ok\x1b[2J") + QChar(0x202e) + "-if00";
    link("../../ttyACM1", "dev/serial/by-id/" + forged);

    const struct {
        const char *device;
        SerialIdentity identity;
        const char *stable;
    } cases[] = {
        {"dev/ttyACM0",
         {root.filePath("dev/serial/by-id/usb-VTL_K40_Pulse_Generator_40123-if00"), "16d0", "0c8b",
          "K40 Pulse Generator", "40123"},
         "usb-VTL_K40_Pulse_Generator_40123-if00"},
        {"ports/COM3",
         {root.filePath("dev/serial/by-id/usb-VTL_K40_Pulse_Generator_40123-if00"), "16d0", "0c8b",
          "K40 Pulse Generator", "40123"},
         "usb-VTL_K40_Pulse_Generator_40123-if00"},
        {"dev/ttyUSB1",
         {{}, "0403", "6001", {}, "A1\\n(x)\\u202e"},
         "USB 0403:6001 serial A1\\n(x)\\u202e"},
        {"dev/ttyACM1",
         {root.filePath("dev/serial/by-id/" + forged), {}, {}, {}, {}},
         "usb-K40\\nCOM1: ok\\x1b[2J\\u202e-if00"},
        {"dev/ttyS0", {}, ""},
        {"dev/ttyACM7", {}, ""}, // not there at all
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        const SerialIdentity found = serialIdentity(root.filePath(c.device), roots);
        EXPECT_EQ(found.byIdPath, c.identity.byIdPath);
        EXPECT_EQ(found.vendorId, c.identity.vendorId);
        EXPECT_EQ(found.productId, c.identity.productId);
        EXPECT_EQ(found.product, c.identity.product);
        EXPECT_EQ(found.serial, c.identity.serial);
        EXPECT_EQ(stableName(found), c.stable);
    }
    EXPECT_EQ(identityDetails(serialIdentity(root.filePath("dev/ttyACM0"), roots)),
              root.filePath("dev/serial/by-id/usb-VTL_K40_Pulse_Generator_40123-if00") +
                  "\nUSB 16d0:0c8b K40 Pulse Generator\nserial number 40123");
    EXPECT_EQ(identityDetails(serialIdentity(root.filePath("dev/ttyACM1"), roots)),
              escapedText(root.filePath("dev/serial/by-id/")) +
                  "usb-K40\\nCOM1: ok\\x1b[2J\\u202e-if00");
}

// Opening some devices has effects (a watchdog starts counting): whether a
// device is a terminal is decided from its numbers alone.
TEST_F(FakeTree, TellsTerminalsFromOtherDevicesWithoutOpening)
{
    link("../../class/tty", "sys/devices/pnp0/00:04/tty/ttyS0/subsystem");
    link(root.filePath("sys/devices/pnp0/00:04/tty/ttyS0"), "sys/dev/char/4:64");
    link("../../class/misc", "sys/devices/virtual/misc/watchdog/subsystem");
    link(root.filePath("sys/devices/virtual/misc/watchdog"), "sys/dev/char/10:130");
    link("../../class/mem", "sys/devices/virtual/mem/null/subsystem");
    link(root.filePath("sys/devices/virtual/mem/null"), "sys/dev/char/1:3");
    write("proc/tty/drivers", "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
                              "serial               /dev/ttyS       4 64-111 serial\n"
                              "pty_slave            /dev/pts      136 0-1048575 pty:slave\n");

    const struct {
        unsigned major, minor;
        bool terminal;
    } cases[] = {
        {4, 64, true},                     // a UART, registered in sysfs
        {10, 130, false},                  // the watchdog
        {1, 3, false},                     // /dev/null
        {136, 7, true},                    // a pseudo-terminal: not in sysfs, a tty driver's range
        {5, 0, true},                      // a single-number range
        {5, 1, false},    {240, 0, false}, // nothing knows it
    };
    for (const auto &c : cases)
        EXPECT_EQ(isTerminalDevice(makedev(c.major, c.minor), roots), c.terminal)
            << c.major << ":" << c.minor;
}

TEST(EscapedText, ControlAndReorderingCharactersAreShownNotObeyed)
{
    const struct {
        QString in;
        const char *out;
    } cases[] = {
        {"cat", "cat"},
        {"x\nCOM99 (x): ok", "x\\nCOM99 (x): ok"},
        {QString("ab") + QChar(0x202e) + "cd", "ab\\u202ecd"},
        {QString("a") + QChar(0x2067) + QChar(0x200f) + "b", "a\\u2067\\u200fb"},
        {"tab\tesc\x1b"
         "del\x7f",
         "tab\\tesc\\x1bdel\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {QString::fromUtf8("Grün"), "Grün"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(escapedText(c.in), QString::fromUtf8(c.out)) << c.out;
}

} // namespace
