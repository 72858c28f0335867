#include "link/ZRComPort.h"

#include "link/PickPort.h"
#include "platform/Platform.h"
#include "platform/PortMap.h"
#include "platform/SerialDevices.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{

// Longest wait for the output queue to take a line (flow control may hold it).
constexpr std::chrono::milliseconds kWriteTimeout = 2000ms;
// With AllowEvents on, pending events are served at least this often while waiting.
constexpr std::chrono::milliseconds kEventSlice = 10ms;

struct BaudEntry {
    int rate;
    speed_t speed;
};

constexpr BaudEntry kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool speedOf(int rate, speed_t &speed)
{
    const auto *entry = std::find_if(std::begin(kBaudRates), std::end(kBaudRates),
                                     [rate](const BaudEntry &e) { return e.rate == rate; });
    if (entry == std::end(kBaudRates))
        return false;
    speed = entry->speed;
    return true;
}

int pollMs(std::chrono::steady_clock::duration left)
{
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return int(std::clamp<decltype(ms)>(ms, 0, 1 << 30));
}

bool isCode(const QByteArray &code)
{
    const qsizetype start = code.startsWith('-') || code.startsWith('+') ? 1 : 0;
    if (code.size() == start || code.size() - start > 9)
        return false;
    return std::all_of(code.begin() + start, code.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

TZRComPort::TZRComPort(QObject *owner) : QObject(owner) {}

TZRComPort::~TZRComPort()
{
    Close();
}

QByteArray TZRComPort::endOfResponseRaw(const QByteArray &notation)
{
    const qsizetype hash = notation.indexOf('#');
    if (hash < 0)
        return notation;
    QByteArray raw = notation.left(hash);
    const QList<QByteArray> codes = notation.mid(hash + 1).split('#');
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const QByteArray &code = codes.at(i);
        if (code.isEmpty() && i == codes.size() - 1)
            break;
        if (!isCode(code))
            return notation;
        // Codes are characters; those beyond 8 bits have no byte of their own.
        const int value = code.toInt();
        raw.append(value >= 0 && value <= 255 ? char(value) : '?');
    }
    return raw;
}

void TZRComPort::setEndOfResponse(const QByteArray &value)
{
    FEndOfResponse = value;
    FEndOfResponseRaw = endOfResponseRaw(value);
}

void TZRComPort::setBaud(int value)
{
    if (value == FBaudRate)
        return;
    FBaudRate = value;
    reopenIfOpen();
}

void TZRComPort::setHandshaking(THandshake value)
{
    if (value == FHandshake)
        return;
    FHandshake = value;
    reopenIfOpen();
}

void TZRComPort::setParity(TParity value)
{
    if (value == FParity)
        return;
    FParity = value;
    reopenIfOpen();
}

void TZRComPort::setPort(int value)
{
    if (value == FPortNumber)
        return;
    FPortNumber = value;
    reopenIfOpen();
}

void TZRComPort::reopenIfOpen()
{
    if (Opened())
        Open();
}

int TZRComPort::InCount() const
{
    int count = 0;
    if (!Opened() || ::ioctl(FPortHandle, FIONREAD, &count) != 0)
        return 0;
    return count;
}

bool TZRComPort::State() const
{
    termios settings{};
    return Opened() && ::tcgetattr(FPortHandle, &settings) == 0;
}

bool TZRComPort::Open()
{
    if (Opened())
        Close();
    while (!openDevice()) {
        if (!FShowErrors)
            return false;
        emit openErrorShown(true);
        const MsgButton answer =
            platform().messageDlg(QStringLiteral("Error opening COM%1: ").arg(FPortNumber),
                                  MsgKind::Warning, {MsgButton::Abort, MsgButton::Retry});
        emit openErrorShown(false);
        if (answer != MsgButton::Retry)
            return false;
    }
    configure();
    if (hungUpSinceOpen) {
        hungUpSinceOpen = false;
        emit reopened();
    }
    return true;
}

bool TZRComPort::openDevice()
{
    const QString device = platform().portDevice(FPortNumber);
    if (device.isEmpty())
        return openFailed(PortStatus::NoSuchDevice, ENOENT);
    const QByteArray name = QFile::encodeName(device);
    // A name someone else may change could lead to any terminal, the
    // operator's own included: it is not followed at all.
    if (!untrustedPortName(device).isEmpty())
        return openFailed(PortStatus::PermissionDenied, EPERM);
    // Only a terminal is a port: the scan's lines would overwrite a file
    // left under a device's name, and its text would come back as replies.
    // Anything else is not even opened (opening a FIFO wakes its writer).
    struct stat st {
    };
    if (::stat(name.constData(), &st) != 0)
        return openFailed(statusOfOpenError(errno), errno);
    // Decided before opening: opening alone sets off some devices (a
    // watchdog's timer starts), and only terminals are ports.
    if (!S_ISCHR(st.st_mode) || !isTerminalDevice(st.st_rdev))
        return openFailed(PortStatus::NotSerial, ENOTTY);
    // Non-blocking, so that nothing under the name can hold the open.
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return openFailed(statusOfOpenError(errno), errno);
    termios line{};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd) ||
        ::tcgetattr(fd, &line) != 0) {
        ::close(fd);
        return openFailed(PortStatus::NotSerial, ENOTTY);
    }
    // The port is ours alone while open. TIOCEXCL keeps other users out but
    // root ignores it; the lock also stops a second copy of this program.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return openFailed(statusOfOpenError(error), error);
    }
    ::ioctl(fd, TIOCEXCL);
    FPortHandle = fd;
    m_openStatus = PortStatus::Opened;
    m_openError = 0;
    return true;
}

bool TZRComPort::openFailed(PortStatus status, int error)
{
    m_openStatus = status;
    m_openError = error;
    return false;
}

PortFinding TZRComPort::LastOpenFinding() const
{
    const QString device = platform().portDevice(FPortNumber);
    if (m_openStatus == PortStatus::Opened)
        return {FPortNumber, device, PortStatus::Opened, {}};
    return diagnoseOpenFailure(FPortNumber, device, m_openStatus, m_openError);
}

void TZRComPort::configure()
{
    termios settings{};
    if (::tcgetattr(FPortHandle, &settings) != 0)
        return;
    ::cfmakeraw(&settings);
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    if (FParity == parEven)
        settings.c_cflag |= PARENB;
    else if (FParity == parOdd)
        settings.c_cflag |= PARENB | PARODD;
    if (FHandshake == hsHardware)
        settings.c_cflag |= CRTSCTS;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    speed_t speed{};
    if (speedOf(FBaudRate, speed)) {
        ::cfsetispeed(&settings, speed);
        ::cfsetospeed(&settings, speed);
    }
    ::tcsetattr(FPortHandle, TCSANOW, &settings);

    // Modem lines: pseudo-terminals and some adapters have none, so failures
    // are ignored. Hardware handshake drives RTS itself and keeps DTR off.
    int lines = FHandshake == hsHardware ? TIOCM_DTR : TIOCM_DTR | TIOCM_RTS;
    ::ioctl(FPortHandle, FHandshake == hsAssertAll ? TIOCMBIS : TIOCMBIC, &lines);
}

void TZRComPort::Close()
{
    if (!Opened())
        return;
    ::ioctl(FPortHandle, TIOCNXCL);
    ::close(FPortHandle);
    FPortHandle = -1;
}

void TZRComPort::closeAfterHangUp()
{
    Close();
    hungUpSinceOpen = true;
    emit hungUp();
}

bool TZRComPort::CheckHangUp()
{
    if (!Opened() || FPortInUse)
        return false;
    pollfd watch{FPortHandle, POLLIN, 0};
    if (::poll(&watch, 1, 0) <= 0 || !(watch.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return false;
    closeAfterHangUp();
    return true;
}

void TZRComPort::Flush()
{
    if (Opened())
        ::tcflush(FPortHandle, TCIOFLUSH);
}

bool TZRComPort::appendWaiting(QByteArray &result, int count)
{
    if (readBuffer.size() < count)
        readBuffer.resize(count);
    const ssize_t got = ::read(FPortHandle, readBuffer.data(), size_t(count));
    if (got == 0)
        return false; // end of file: the far end hung up
    if (got < 0)
        return errno == EAGAIN || errno == EINTR;
    keepRead(result, got);
    return true;
}

void TZRComPort::keepRead(QByteArray &result, qsizetype got)
{
    const qsizetype keep = std::min<qsizetype>(got, kMaxReply - result.size());
    result.append(readBuffer.constData(), keep);
    if (keep == got)
        return;
    // A reply without end is cut at kMaxReply; the rest is read and dropped
    // while still looking for the terminator, which may straddle the cut.
    const qsizetype tailSize = std::max<qsizetype>(FEndOfResponseRaw.size() - 1, 0);
    QByteArray window = overflowed ? droppedTail : result.right(tailSize);
    overflowed = true;
    window.append(readBuffer.constData() + keep, got - keep);
    if (!FEndOfResponseRaw.isEmpty() && window.contains(FEndOfResponseRaw))
        terminatorSeen = true;
    droppedTail = window.right(tailSize);
}

TZRComPort::Take TZRComPort::takeAvailable(QByteArray &result)
{
    // The device is non-blocking: a read takes what is there, or says there
    // is nothing, without asking for the count first (one system call more
    // for every chunk of every reply).
    constexpr int kChunk = 4096;
    if (readBuffer.size() < kChunk)
        readBuffer.resize(kChunk);
    const ssize_t got = ::read(FPortHandle, readBuffer.data(), size_t(kChunk));
    if (got == 0)
        return Take::Zero; // nothing yet (no minimum is set), or end of file
    if (got < 0)
        return errno == EAGAIN || errno == EINTR ? Take::Nothing : Take::HangUp;
    keepRead(result, got);
    return Take::Some;
}

TZRComPort::Wait TZRComPort::collect(QByteArray &result, Clock::time_point deadline)
{
    qsizetype searchFrom = 0;
    const auto complete = [&] {
        if (terminatorSeen || result.indexOf(FEndOfResponseRaw, searchFrom) >= 0)
            return true;
        searchFrom = std::max<qsizetype>(0, result.size() - FEndOfResponseRaw.size() + 1);
        return false;
    };
    bool readable = false;        // the last poll said so
    bool hangUpSignalled = false; // and that the device is gone
    for (;;) {
        // Everything that has arrived by now, also what came in while it was
        // read, is taken in this wake-up: a reply paced by the line is not
        // read a byte per wake-up. The end is looked for after every chunk,
        // so a complete reply is seen at once and a flood cannot hold the loop.
        bool tookSome = false;
        for (;;) {
            const Take took = takeAvailable(result);
            // Readable yet nothing to read at once: end of file.
            if (took == Take::HangUp || (took == Take::Zero && readable && !tookSome))
                return Wait::HangUp;
            if (took != Take::Some)
                break;
            tookSome = true;
            if (complete())
                return Wait::Complete;
            if (Clock::now() >= deadline)
                break;
        }
        // Readable with nothing to read, and the device says it is gone.
        if (hangUpSignalled && !tookSome)
            return Wait::HangUp;
        if (!tookSome && complete())
            return Wait::Complete;

        const auto now = Clock::now();
        if (now >= deadline)
            return Wait::Deadline;
        auto left = deadline - now;
        if (FAllowEvents)
            left = std::min<Clock::duration>(left, kEventSlice);
        pollfd watch{FPortHandle, POLLIN, 0};
        const int ready = ::poll(&watch, 1, pollMs(left));
        if (ready < 0 && errno != EINTR)
            return Wait::HangUp;
        readable = ready > 0;
        hangUpSignalled = readable && (watch.revents & (POLLHUP | POLLERR | POLLNVAL));
        if (FAllowEvents) {
            QCoreApplication::processEvents();
            if (!Opened())
                return Wait::HangUp;
        }
    }
}

QByteArray TZRComPort::Read()
{
    QByteArray result;
    if (FPortInUse) {
        if (FShowErrors)
            platform().showMessage(QStringLiteral("Port is in use -- operation aborted"));
        return result;
    }
    if (!Opened() && !Open())
        return result;
    FPortInUse = true;
    const auto done = qScopeGuard([this] { FPortInUse = false; });

    if (FEndOfResponseRaw.isEmpty()) {
        const int waiting = InCount();
        pollfd watch{FPortHandle, POLLIN, 0};
        const bool hungUp = waiting > 0 ? !appendWaiting(result, waiting)
                                        : ::poll(&watch, 1, 0) > 0 && (watch.revents & POLLHUP);
        if (hungUp)
            closeAfterHangUp();
        return result;
    }

    overflowed = false;
    terminatorSeen = false;
    auto deadline = Clock::now() + std::chrono::milliseconds(FResponseTime);
    FTimedOut = false;
    for (;;) {
        const Wait end = collect(result, deadline);
        if (end == Wait::Complete) {
            emit replyReceived();
            break;
        }
        FTimedOut = true;
        // Keeping a hung-up descriptor would make every poll return at once;
        // closed, the next exchange opens the port again on demand.
        if (end == Wait::HangUp)
            closeAfterHangUp();
        else
            emit timedOut();
        if (FAllowEvents)
            emit OnTimeout();
        if (!FShowErrors)
            break;
        const MsgButton answer =
            platform().messageDlg(QStringLiteral("Timeout waiting for response."), MsgKind::Warning,
                                  {MsgButton::Abort, MsgButton::Retry});
        if (answer != MsgButton::Retry)
            break;
        if (!Opened() && !Open())
            break;
        FTimedOut = false;
        deadline = Clock::now() + std::chrono::milliseconds(FResponseTime);
    }
    return result;
}

qsizetype TZRComPort::ReadRaw(char *buffer, qsizetype capacity)
{
    if (FPortInUse) {
        if (FShowErrors)
            platform().showMessage(QStringLiteral("Port is in use -- operation aborted"));
        return 0;
    }
    if (!Opened() && !Open())
        return 0;
    FPortInUse = true;
    const auto done = qScopeGuard([this] { FPortInUse = false; });
    const qsizetype count = std::min<qsizetype>(InCount(), capacity);
    if (count <= 0)
        return 0;
    const ssize_t got = ::read(FPortHandle, buffer, size_t(count));
    if (got < 0 && errno != EAGAIN && errno != EINTR) {
        platform().showMessage(QStringLiteral("Raw read error."));
        return 0;
    }
    return std::max<qsizetype>(got, 0);
}

bool TZRComPort::Write(const QByteArray &data)
{
    return WriteRaw(data.constData(), data.size());
}

bool TZRComPort::WriteRaw(const char *data, qsizetype size)
{
    if (!Opened()) {
        // A port that opens again after a hang-up may face a restarted or
        // another instrument: the owner reads it back (on reopened) before
        // any line reaches it, so this one is not written.
        const bool afterHangUp = hungUpSinceOpen;
        if (!Open() || afterHangUp)
            return false;
    }
    qsizetype written = 0;
    const auto deadline = Clock::now() + kWriteTimeout;
    while (written < size) {
        const ssize_t put = ::write(FPortHandle, data + written, size_t(size - written));
        if (put > 0) {
            written += put;
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        // The device went away since the last exchange (switched off,
        // re-cabled). The line is not written again once it is back: what
        // answers then is read back first.
        if (put < 0 && (errno == EIO || errno == ENXIO || errno == ENODEV)) {
            closeAfterHangUp();
            return false;
        }
        if (put < 0 && errno != EAGAIN)
            break;
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        pollfd watch{FPortHandle, POLLOUT, 0};
        ::poll(&watch, 1, pollMs(deadline - now));
    }
    return written == size;
}
