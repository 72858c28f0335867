#pragma once
// Test fixture: a pseudo-terminal whose slave is the "serial port" under test
// and whose master side plays the instrument. PortDir names ports COMn in a
// temporary directory through VTLK40_PORT_DIR.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

class PtyPeer
{
public:
    PtyPeer()
    {
        masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (masterFd < 0 || ::grantpt(masterFd) != 0 || ::unlockpt(masterFd) != 0) {
            hangUp();
            return;
        }
        slave = QString::fromLocal8Bit(::ptsname(masterFd));
        // Raw before the port opens: no echo, no line editing, no CR/LF mapping.
        termios settings{};
        ::tcgetattr(masterFd, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(masterFd, TCSANOW, &settings);
        ::fcntl(masterFd, F_SETFL, ::fcntl(masterFd, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPeer() { hangUp(); }
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    bool isOpen() const { return masterFd >= 0; }
    int fd() const { return masterFd; }
    /// The slave device, e.g. /dev/pts/7.
    const QString &slavePath() const { return slave; }

    /// Writes all of data to the port's input.
    bool write(const QByteArray &data)
    {
        qsizetype done = 0;
        while (masterFd >= 0 && done < data.size()) {
            const ssize_t put =
                ::write(masterFd, data.constData() + done, size_t(data.size() - done));
            if (put > 0) {
                done += put;
                continue;
            }
            if (put < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd watch{masterFd, POLLOUT, 0};
            ::poll(&watch, 1, 50);
        }
        return done == data.size();
    }

    /// What the port wrote, up to and including the next line feed; what came
    /// so far when the timeout runs out.
    QByteArray readLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (masterFd >= 0) {
            const qsizetype end = pending.indexOf('\n');
            if (end >= 0) {
                const QByteArray line = pending.left(end + 1);
                pending.remove(0, end + 1);
                return line;
            }
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                break;
            pollfd watch{masterFd, POLLIN, 0};
            ::poll(&watch, 1, 20);
            char buffer[4096];
            const ssize_t got = ::read(masterFd, buffer, sizeof buffer);
            if (got > 0)
                pending.append(buffer, got);
            else if (got < 0 && errno == EIO) // no slave open at the moment
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const QByteArray rest = pending;
        pending.clear();
        return rest;
    }

    /// Closes the master: the port sees a hang-up.
    void hangUp()
    {
        if (masterFd >= 0)
            ::close(masterFd);
        masterFd = -1;
    }

private:
    int masterFd = -1;
    QString slave;
    QByteArray pending;
};

/// Answers every line the port writes with answer(line) (nothing when empty)
/// from a thread, and records the lines.
class PtyResponder
{
public:
    using Answer = std::function<QByteArray(const QByteArray &line)>;

    PtyResponder(PtyPeer &peer, Answer answer) : peer(peer), answer(std::move(answer))
    {
        worker = std::thread([this] { run(); });
    }
    ~PtyResponder() { stop(); }

    void stop()
    {
        running = false;
        if (worker.joinable())
            worker.join();
    }
    QList<QByteArray> lines() const
    {
        std::lock_guard lock(mutex);
        return received;
    }

private:
    void run()
    {
        while (running) {
            const QByteArray line = peer.readLine(std::chrono::milliseconds(50));
            if (line.isEmpty())
                continue;
            {
                std::lock_guard lock(mutex);
                received.append(line);
            }
            const QByteArray reply = answer(line);
            if (!reply.isEmpty())
                peer.write(reply);
        }
    }

    PtyPeer &peer;
    Answer answer;
    std::atomic<bool> running{true};
    mutable std::mutex mutex;
    QList<QByteArray> received;
    std::thread worker;
};

/// A directory of port entries COMn, made the port directory of this process.
class PortDir
{
public:
    PortDir() { qputenv("VTLK40_PORT_DIR", QFile::encodeName(dir.path())); }
    ~PortDir() { qunsetenv("VTLK40_PORT_DIR"); }
    PortDir(const PortDir &) = delete;
    PortDir &operator=(const PortDir &) = delete;

    QString path(int number) const { return dir.filePath(QStringLiteral("COM%1").arg(number)); }
    /// Makes COMn a symbolic link to target (replacing an earlier one).
    bool link(int number, const QString &target) const
    {
        QFile::remove(path(number));
        return QFile::link(target, path(number));
    }
    bool link(int number, const PtyPeer &peer) const { return link(number, peer.slavePath()); }

private:
    QTemporaryDir dir;
};
