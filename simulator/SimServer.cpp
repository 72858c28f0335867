#include "simulator/SimServer.h"

#include "simulator/SimControl.h"

#include "persistence/ReplaceFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTime>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <utility>

namespace sim
{

namespace
{

using namespace std::chrono_literals;

// Longer lines are cut and refused; a real instrument's input buffer is small.
constexpr qsizetype kMaxLine = 1024;
// How long a hang-up waits for the client to take the last reply.
constexpr auto kDrainTimeout = 500ms;
constexpr auto kDrainPoll = 10ms;
constexpr auto kDrainSettle = 100ms;
constexpr auto kErrorBackoff = 20ms;
// How soon after a stray line a line may have taken it for its reply.
constexpr auto kStraySpoils = 20ms;

QString errnoText(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(strerror(errno));
}

void sleepFor(std::chrono::nanoseconds d)
{
    timespec ts{time_t(d.count() / 1'000'000'000), long(d.count() % 1'000'000'000)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace

QByteArray escapeLine(const QByteArray &line)
{
    QByteArray out;
    out.reserve(line.size());
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c >= 0x20 && c < 0x7f)
            out += char(c);
        else
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
    }
    return out;
}

SimServer::SimServer(const SimOptions &options)
    : m_options(options), m_instrument(options.instrument), m_silent(options.silent),
      m_delayMs(options.delayMs)
{
    if (m_options.lineRate > 0)
        m_byteTime = std::chrono::nanoseconds(10'000'000'000LL / m_options.lineRate); // 8N1
}

SimServer::~SimServer()
{
    stop();
    closeAll();
}

bool SimServer::open(QString *error)
{
    const auto fail = [&](const QString &text) {
        *error = text;
        closeAll();
        return false;
    };
    if (!QDir().mkpath(m_options.portDir))
        return fail(QStringLiteral("cannot create the port folder ") + m_options.portDir);
    if (pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
        return fail(errnoText("pipe"));
    QString why;
    if (!openLine(&why) || !openControl(&why))
        return fail(why);
    if (!m_options.transcriptPath.isEmpty()) {
        m_transcript.setFileName(m_options.transcriptPath);
        if (!m_transcript.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("transcript: ") + m_transcript.errorString());
    }
    return true;
}

// The pseudo-terminal and its link; again after a hang-up asked for by the control.
bool SimServer::openLine(QString *error)
{
    const auto fail = [&](const QString &text) {
        *error = text;
        return false;
    };
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return fail(errnoText("pseudo-terminal"));
    char name[128] = {};
    if (ptsname_r(m_master, name, sizeof name) != 0)
        return fail(errnoText("ptsname"));
    m_devicePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        return fail(errnoText("open slave"));
    termios tio{};
    tcgetattr(m_slave, &tio);
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&tio, B115200);
    tcsetattr(m_slave, TCSANOW, &tio);

    // Our own open slave keeps the terminal, and with it a client's
    // exclusive-use flag, alive after the client closes: a client that died
    // without clearing it would lock the next one out. Each close clears it.
    m_closeWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_closeWatch < 0 ||
        inotify_add_watch(m_closeWatch, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
        return fail(errnoText("inotify"));

    const QString link =
        QDir(m_options.portDir).filePath(QStringLiteral("COM%1").arg(m_options.com));
    const QByteArray linkName = QFile::encodeName(link);
    struct stat st {
    };
    if (lstat(linkName.constData(), &st) == 0) {
        // A link left by a simulator that died is replaced; anything else is not ours.
        if (!S_ISLNK(st.st_mode))
            return fail(link + QStringLiteral(" exists and is not a link"));
        unlink(linkName.constData());
    }
    if (symlink(name, linkName.constData()) != 0)
        return fail(errnoText("symlink"));
    m_linkPath = link;
    m_linkOwned = true;
    m_line.clear();
    m_overlong = m_afterCr = false;
    return true;
}

bool SimServer::openControl(QString *error)
{
    if (m_options.controlPath.isEmpty())
        return true;
    const QByteArray path = QFile::encodeName(m_options.controlPath);
    struct stat st {
    };
    if (lstat(path.constData(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode)) {
            *error = m_options.controlPath + (S_ISLNK(st.st_mode)
                                                  ? QStringLiteral(" is a symbolic link")
                                                  : QStringLiteral(" exists and is not a FIFO"));
            return false;
        }
    } else if (mkfifo(path.constData(), 0600) != 0) {
        *error = errnoText("mkfifo");
        return false;
    } else {
        m_controlOwned = true;
    }
    // Open for writing too: the FIFO then never reads as ended when a writer closes.
    m_control = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (m_control < 0) {
        *error = errno == ELOOP ? m_options.controlPath + QStringLiteral(" is a symbolic link")
                                : errnoText("control FIFO");
        return false;
    }
    // Whoever can write to the FIFO commands the simulator, dumps into the
    // operator's files included: it must be the operator's alone. Checked on
    // what was opened, so a swap after the lstat changes nothing.
    const QString why = unsafeControlReason(m_control);
    if (!why.isEmpty()) {
        ::close(m_control);
        m_control = -1;
        *error = m_options.controlPath + u' ' + why;
        return false;
    }
    return true;
}

QString unsafeControlReason(int fd)
{
    struct stat st {
    };
    if (fstat(fd, &st) != 0)
        return errnoText("fstat");
    if (!S_ISFIFO(st.st_mode))
        return QStringLiteral("is not a FIFO");
    if (st.st_uid != geteuid())
        return QStringLiteral("belongs to another user (uid %1); remove it or choose another "
                              "path, the simulator creates its own")
            .arg(st.st_uid);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("may be written by other users (mode %1); chmod go-w it or "
                              "choose another path")
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

void SimServer::readControl()
{
    char buf[1024];
    ssize_t n = 0;
    while ((n = read(m_control, buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                if (m_controlLine.size() < 4096)
                    m_controlLine += buf[i];
                continue;
            }
            QString error;
            // The reason may quote the line: shown escaped, never obeyed by the terminal.
            if (!control(m_controlLine, &error))
                fprintf(stderr, "vtlk40-sim: %s\n", escapeLine(error.toUtf8()).constData());
            m_controlLine.clear();
        }
    }
}

bool SimServer::control(const QByteArray &line, QString *error)
{
    ControlCommand c;
    return parseControlLine(line, &c, error) && apply(c, error);
}

bool SimServer::apply(const ControlCommand &c, QString *error)
{
    using Kind = ControlCommand::Kind;
    switch (c.kind) {
    case Kind::Silent:
        m_silent = c.number != 0;
        break;
    case Kind::Delay:
        m_delayMs = c.number;
        break;
    case Kind::LateOnce:
        m_lateOnceMs = c.number;
        break;
    case Kind::Move:
    case Kind::HangUp:
        if (c.kind == Kind::Move)
            m_options.com = c.text.toInt(); // the link comes back under this name
        if (m_master >= 0) {
            m_out.clear();
            m_input.clear();
            m_inputTaken = 0;
            closeLine();
            ++m_hangUps;
        }
        m_reappear = true;
        m_reappearAt = Clock::now() + std::chrono::milliseconds(c.number);
        break;
    case Kind::PowerCycle:
        m_out.clear(); // what was on its way dies with the power
        m_instrument.powerCycle();
        break;
    case Kind::Serial:
        m_instrument.setSerial(c.text);
        break;
    case Kind::Model:
        m_instrument.setModel(c.text);
        break;
    case Kind::GarbleOnce:
        m_garbleOnce = true;
        break;
    case Kind::TruncateOnce:
        m_truncateOnce = true;
        break;
    case Kind::MisfitOnce:
        m_misfitOnce = true;
        break;
    case Kind::RunKey:
        m_instrument.pressRunKey(c.number != 0);
        break;
    case Kind::Stray:
        m_strayDue = true;
        break;
    case Kind::On:
        if (m_triggers.size() >= kMaxTriggers) {
            *error = QStringLiteral("too many triggers armed (on clear disarms them)");
            return false;
        }
        m_triggers.push_back(c);
        break;
    case Kind::OnClear:
        m_triggers.clear();
        break;
    case Kind::Dump: {
        QString why;
        if (!writeDump(QFile::decodeName(c.text), &why)) {
            *error = QStringLiteral("cannot write the dump ") + QFile::decodeName(c.text) +
                     QStringLiteral(": ") + why;
            return false;
        }
        break;
    }
    }
    return true;
}

bool SimServer::writeDump(const QString &path, QString *why)
{
    QJsonObject root = m_instrument.dump();
    root.insert("linesReceived", double(m_linesTotal));
    root.insert("repliesQueued", double(m_repliesQueued));
    root.insert("hangUps", double(m_hangUps));
    root.insert("lineUp", m_master >= 0);
    root.insert("silent", m_silent);
    root.insert("delayMs", m_delayMs);
    root.insert("com", m_options.com);
    QJsonArray armed;
    for (const ControlCommand &t : m_triggers)
        armed.append(QString::fromLatin1(t.text));
    root.insert("triggersArmed", armed);
    root.insert("triggersFired", double(m_triggersFired));
    root.insert("lastSpoiledLine", double(m_lastSpoiledLine));
    root.insert("lastSpoiledHow", QString::fromLatin1(m_lastSpoiledHow));
    // Another user's file under the name is not ours to replace; a link of
    // ours is replaced by the new file, never written through.
    struct stat st {
    };
    if (lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid != geteuid()) {
        *why = QStringLiteral("it belongs to another user (uid %1)").arg(st.st_uid);
        return false;
    }
    const QByteArray json = QJsonDocument(root).toJson();
    if (!replaceFile(path, [&json](QIODevice &f) { return f.write(json) == json.size(); })) {
        *why = QStringLiteral("the new file could not be written beside it or renamed into place");
        return false;
    }
    return true;
}

bool SimServer::start(QString *error)
{
    if (!open(error))
        return false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void SimServer::stop()
{
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
    closeLine();
}

void SimServer::requestStop()
{
    m_stop = true;
    if (m_wake[1] >= 0) {
        const char c = 's';
        [[maybe_unused]] const ssize_t n = write(m_wake[1], &c, 1);
    }
}

QByteArrayList SimServer::receivedLines() const
{
    std::lock_guard lock(m_linesMutex);
    return m_lines;
}

void SimServer::run()
{
    while (!m_stop && (m_master >= 0 || m_reappear)) {
        if (m_reappear && m_master < 0 && Clock::now() >= m_reappearAt) {
            QString error;
            if (openLine(&error))
                m_reappear = false;
            else
                m_reappearAt = Clock::now() + 100ms; // the name may still be in use: retry
        }
        if (m_closing && m_out.empty()) {
            hangUp();
            return;
        }
        // Input read earlier waits for room in the reply queue.
        if (!m_input.isEmpty() && !replyQueueFull() && takeInput())
            readInput();
        sendStrayWhenIdle();
        pollfd fds[4] = {{m_wake[0], POLLIN, 0},
                         {m_master, 0, 0},
                         {m_closeWatch, POLLIN, 0},
                         {m_control, POLLIN, 0}};
        if (!m_closing && !replyQueueFull())
            fds[1].events |= POLLIN;
        int timeout = pollTimeoutNs();
        if (m_master < 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::nanoseconds>(m_reappearAt - Clock::now());
            timeout = int(std::clamp<long long>(left.count(), 1, 999'999'999));
        }
        if (timeout == 0)
            fds[1].events |= POLLOUT;
        timespec ts{};
        if (timeout > 0) {
            ts.tv_sec = timeout / 1'000'000'000;
            ts.tv_nsec = timeout % 1'000'000'000;
        }
        const int n = ppoll(fds, 4, timeout > 0 ? &ts : nullptr, nullptr);
        if (n < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            char buf[64];
            while (read(m_wake[0], buf, sizeof buf) > 0) {
            }
        }
        if (fds[2].revents & POLLIN) {
            char buf[4096];
            while (read(m_closeWatch, buf, sizeof buf) > 0) {
            }
            ioctl(m_slave, TIOCNXCL);
        }
        if (fds[3].revents & POLLIN)
            readControl();
        if (m_master < 0)
            continue;
        if (fds[1].revents & POLLIN)
            readInput();
        else if (fds[1].revents & (POLLHUP | POLLERR))
            sleepFor(kErrorBackoff); // cannot happen while the slave is held; never spin
        writeDue();
    }
}

// Nanoseconds until the next reply byte is due; 0 when one is due now and
// waits for room; -1 when nothing waits.
int SimServer::pollTimeoutNs() const
{
    if (m_out.empty())
        return -1;
    const Chunk &c = m_out.front();
    const auto due = c.due + m_byteTime * c.sent;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now());
    if (left.count() <= 0)
        return 0;
    return int(std::min<long long>(left.count(), 999'999'999));
}

void SimServer::readInput()
{
    char buf[4096];
    while (!m_closing && !replyQueueFull()) {
        const ssize_t n = read(m_master, buf, sizeof buf);
        if (n <= 0)
            return;
        m_input = QByteArray(buf, n);
        m_inputTaken = 0;
        if (!takeInput())
            return;
    }
}

// Takes the input read so far, line by line, until the reply queue is full.
// True when all of it was taken.
bool SimServer::takeInput()
{
    while (m_inputTaken < m_input.size() && !m_closing && !replyQueueFull()) {
        const char c = m_input.at(m_inputTaken++);
        // CR LF is one line end; CR alone and LF alone (a hand terminal) are too.
        if (c == '\n' && m_afterCr) {
            m_afterCr = false;
            continue;
        }
        m_afterCr = c == '\r';
        if (c == '\r' || c == '\n') {
            lineReceived(m_line);
            m_line.clear();
            m_overlong = false;
        } else if (m_line.size() < kMaxLine) {
            m_line += c;
        } else {
            m_overlong = true;
        }
    }
    if (m_inputTaken < m_input.size() && !m_closing)
        return false;
    m_input.clear();
    m_inputTaken = 0;
    return true;
}

bool SimServer::replyQueueFull() const
{
    return m_out.size() >= kMaxQueuedReplies;
}

void SimServer::lineReceived(const QByteArray &line)
{
    {
        std::lock_guard lock(m_linesMutex);
        if (m_lines.size() >= kKeptLines)
            m_lines.removeFirst();
        m_lines.append(line);
    }
    writeTranscript(line);
    ++m_lineCount;
    ++m_linesTotal;
    triggerOn(line);
    const bool misfit = m_misfitOnce && triggerHeader(line).endsWith('?');
    // A line written as the stray one left may take it for its reply.
    const bool afterStray =
        m_strayAt != Clock::time_point{} && Clock::now() - m_strayAt < kStraySpoils;
    m_strayAt = {};
    // Which reply a fault spoiled, so a client can tell what it hit.
    if (m_master < 0 || m_silent || m_lateOnceMs >= 0 || m_garbleOnce || m_truncateOnce || misfit ||
        afterStray) {
        m_lastSpoiledLine = m_linesTotal;
        m_lastSpoiledHow = m_master < 0     ? QByteArray("hung up")
                           : m_silent       ? QByteArray("unanswered")
                           : m_garbleOnce   ? QByteArray("garbled")
                           : m_truncateOnce ? QByteArray("cut")
                           : misfit         ? QByteArray("misfit")
                           : afterStray     ? QByteArray("after a stray line")
                                            : "late " + QByteArray::number(m_lateOnceMs);
    }
    if (m_master < 0)
        return; // the trigger hung up on it
    if (!m_silent) {
        int delay = m_delayMs;
        if (m_lateOnceMs >= 0)
            delay = std::exchange(m_lateOnceMs, -1);
        Chunk c{replyFor(line), Clock::now() + std::chrono::milliseconds(delay)};
        ++m_repliesQueued;
        if (m_byteTime.count() > 0 && m_out.empty())
            c.due = std::max(c.due, m_lineFreeAt);
        m_out.push_back(std::move(c));
        writeDue();
    }
    if (m_options.disconnectAfter > 0 && m_lineCount >= m_options.disconnectAfter)
        m_closing = true;
}

void SimServer::triggerOn(const QByteArray &line)
{
    if (m_triggers.empty())
        return;
    const QByteArray header = triggerHeader(line);
    const auto it = std::find_if(m_triggers.begin(), m_triggers.end(),
                                 [&](const ControlCommand &t) { return t.text == header; });
    if (it == m_triggers.end())
        return;
    ControlCommand fault;
    fault.kind = it->then;
    fault.number = it->number;
    m_triggers.erase(it);
    ++m_triggersFired;
    // The once-faults now apply to the reply this line is about to get.
    QString ignored;
    apply(fault, &ignored);
}

QByteArray SimServer::replyFor(const QByteArray &line)
{
    QByteArray out;
    if (m_overlong) {
        if (m_instrument.echoEnabled())
            out = line + "\r\n";
        out += errorReply(SimError::LineTooLong) + '\r';
    } else {
        out = m_instrument.respond(line);
    }
    if (m_options.garbage || std::exchange(m_garbleOnce, false)) {
        // Any byte but CR, so the reply stays one line; one NUL always among them.
        std::uniform_int_distribution<int> length(1, 32), byte(0, 255);
        out = QByteArray(length(m_random), '\0');
        for (qsizetype i = 0; i < out.size(); ++i) {
            int b = byte(m_random);
            out[i] = char(b == '\r' ? 0 : b);
        }
        out[std::uniform_int_distribution<qsizetype>(0, out.size() - 1)(m_random)] = '\0';
        out += '\r';
    }
    // An error line where a query's answer belongs; a setting's "ok" is spared.
    if (m_misfitOnce && triggerHeader(line).endsWith('?') && std::exchange(m_misfitOnce, false))
        out = "#ERR\r";
    if (m_options.noTerminator && out.endsWith('\r'))
        out.chop(1);
    if (std::exchange(m_truncateOnce, false))
        out = out.left(out.size() / 2); // the CR is in the lost half
    return out;
}

void SimServer::sendStrayWhenIdle()
{
    // Between exchanges, as an instrument's own message comes: never inside
    // a reply or while a line is half received.
    if (!m_strayDue || m_master < 0 || !m_out.empty() || !m_line.isEmpty())
        return;
    m_strayDue = false;
    m_out.push_back(Chunk{QByteArray("#MSG\r"), Clock::now()});
    writeDue();
    m_strayAt = Clock::now();
}

void SimServer::writeDue()
{
    while (!m_out.empty() && m_master >= 0) {
        Chunk &c = m_out.front();
        const auto now = Clock::now();
        if (now < c.due)
            return;
        qsizetype upTo = c.bytes.size();
        if (m_byteTime.count() > 0)
            upTo = std::min<qsizetype>(upTo, qsizetype((now - c.due) / m_byteTime) + 1);
        if (upTo > c.sent) {
            const ssize_t n = write(m_master, c.bytes.constData() + c.sent, size_t(upTo - c.sent));
            if (n < 0)
                return; // no room: poll() waits for it
            c.sent += n;
        }
        if (c.sent < c.bytes.size())
            return;
        m_lineFreeAt = c.due + m_byteTime * c.bytes.size();
        m_out.pop_front();
        if (!m_out.empty() && m_byteTime.count() > 0)
            m_out.front().due = std::max(m_out.front().due, m_lineFreeAt);
    }
}

void SimServer::writeTranscript(const QByteArray &line)
{
    if (!m_transcript.isOpen())
        return;
    QByteArray text = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    text += ' ' + escapeLine(line);
    if (m_overlong)
        text += " [cut]";
    text += '\n';
    m_transcript.write(text);
    m_transcript.flush();
}

void SimServer::hangUp()
{
    // Give the client the last reply before the line goes dead. The pty
    // hands written bytes to the other side a moment later, so an empty
    // input queue means "taken" only after that moment.
    sleepFor(kDrainSettle);
    const auto until = Clock::now() + kDrainTimeout;
    int pending = 0;
    while (!m_stop && Clock::now() < until && ioctl(m_slave, FIONREAD, &pending) == 0 &&
           pending > 0)
        sleepFor(kDrainPoll);
    m_hungUp = true;
    closeLine();
}

void SimServer::closeLine()
{
    if (m_linkOwned) {
        // Only our own link: another simulator may have taken the name since.
        const QByteArray linkName = QFile::encodeName(m_linkPath);
        char target[256] = {};
        const ssize_t n = readlink(linkName.constData(), target, sizeof target - 1);
        if (n > 0 && QString::fromLocal8Bit(target, n) == m_devicePath)
            unlink(linkName.constData());
        m_linkOwned = false;
    }
    for (int *fd : {&m_master, &m_slave, &m_closeWatch}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// The wake pipe outlives the loop: requestStop() may write to it from
// another thread until the loop thread is joined.
void SimServer::closeAll()
{
    closeLine();
    m_transcript.close();
    if (m_control >= 0)
        ::close(m_control);
    m_control = -1;
    if (m_controlOwned)
        unlink(QFile::encodeName(m_options.controlPath).constData());
    m_controlOwned = false;
    for (int *fd : {&m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

} // namespace sim
