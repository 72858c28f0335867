#pragma once

#include "simulator/SimControl.h"
#include "simulator/SimInstrument.h"
#include "simulator/SimOptions.h"

#include <QByteArrayList>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

namespace sim
{

/**
 * The simulator's serial line: a pseudo-terminal in raw mode reachable
 * through the link DIR/COM<N>, the transcript of received lines and the
 * misbehaviour options, around one SimInstrument. The loop sleeps in poll()
 * and uses no CPU while the line is idle.
 *
 * Memory stays bounded whatever the client sends: the transcript goes to its
 * file and is not kept, only the last lines are held for receivedLines(), a
 * line is cut at 1024 bytes, and while kMaxQueuedReplies replies wait for a
 * client that does not read them, no further input is read (the client's
 * writes then wait, as on a real line with flow control).
 *
 * Either open() and run() on the calling thread (the program), or start()
 * and stop() to run it on a thread of its own (tests).
 */
class SimServer
{
public:
    explicit SimServer(const SimOptions &options);
    ~SimServer();
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    /// Creates the pseudo-terminal, the link and the transcript.
    bool open(QString *error);
    /// Serves the line until requestStop() or the --disconnect-after hang-up.
    void run();
    /// Ends run() soon; safe from a signal handler and from any thread.
    void requestStop();

    /// open(), then run() on a thread of its own.
    bool start(QString *error);
    /// requestStop(), waits for the thread and removes the link.
    void stop();

    /// The slave device, e.g. "/dev/pts/7".
    QString devicePath() const { return m_devicePath; }
    /// The link DIR/COM<N>.
    QString linkPath() const { return m_linkPath; }
    /// Replies waiting to be written at most; input waits meanwhile.
    static constexpr std::size_t kMaxQueuedReplies = 256;
    /// Received lines kept for receivedLines().
    static constexpr qsizetype kKeptLines = 1000;

    /// The last kKeptLines lines received, terminator removed; safe while running.
    QByteArrayList receivedLines() const;
    /// The instrument; touch it only while the loop is not running.
    SimInstrument &instrument() { return m_instrument; }
    /// True once the line was hung up on purpose (--disconnect-after).
    bool hungUp() const { return m_hungUp; }
    /// Acts on one fault control line (see controlUsage()); false when it
    /// is not one. Called by the loop for each line of the control FIFO.
    bool control(const QByteArray &line, QString *error);

private:
    // What a control command does, parsed already; false (with error) when
    // it could not be done.
    bool apply(const ControlCommand &c, QString *error);
    // An armed trigger waiting for this line's header hits it now.
    void triggerOn(const QByteArray &line);
    using Clock = std::chrono::steady_clock;
    struct Chunk {
        QByteArray bytes;
        Clock::time_point due;
        qsizetype sent = 0;
    };

    bool openLine(QString *error);
    bool openControl(QString *error);
    void readControl();
    bool writeDump(const QString &path, QString *why);
    void readInput();
    bool takeInput();
    bool replyQueueFull() const;
    void lineReceived(const QByteArray &line);
    QByteArray replyFor(const QByteArray &line);
    void writeDue();
    void sendStrayWhenIdle();
    int pollTimeoutNs() const;
    void writeTranscript(const QByteArray &line);
    void hangUp();
    void closeLine();
    void closeAll();

    SimOptions m_options;
    SimInstrument m_instrument;
    int m_master = -1;
    int m_slave = -1;      // held open so a client's close never leaves the master hung up
    int m_closeWatch = -1; // inotify on the slave device: a client closed it
    int m_wake[2] = {-1, -1};
    int m_control = -1; // the fault control FIFO, held open for reading and writing
    bool m_controlOwned = false;
    QByteArray m_controlLine;
    // What the fault control changed; starts as the options say.
    bool m_silent = false;
    int m_delayMs = 0;
    int m_lateOnceMs = -1;
    bool m_garbleOnce = false;
    bool m_truncateOnce = false;
    bool m_misfitOnce = false;
    bool m_strayDue = false;            // a stray line waits for the line to be idle
    Clock::time_point m_strayAt{};      // when the last stray line left
    // Armed "on HEADER FAULT" triggers, oldest first; a few at most.
    static constexpr std::size_t kMaxTriggers = 16;
    std::deque<ControlCommand> m_triggers;
    std::uint64_t m_triggersFired = 0;
    std::uint64_t m_lastSpoiledLine = 0; // by its number among the lines received
    QByteArray m_lastSpoiledHow;         // "garbled", "cut", "late N", "unanswered", "hung up"
    bool m_reappear = false; // hung up by the control: the link comes back at m_reappearAt
    Clock::time_point m_reappearAt{};
    std::uint64_t m_linesTotal = 0;
    std::uint64_t m_repliesQueued = 0;
    std::uint64_t m_hangUps = 0;
    QString m_devicePath;
    QString m_linkPath;
    bool m_linkOwned = false;
    QFile m_transcript;

    QByteArray m_input; // read but not yet taken: the reply queue was full
    qsizetype m_inputTaken = 0;
    QByteArray m_line;
    bool m_overlong = false;
    bool m_afterCr = false;
    int m_lineCount = 0;
    bool m_closing = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hungUp{false};
    std::deque<Chunk> m_out;
    Clock::time_point m_lineFreeAt{};
    std::chrono::nanoseconds m_byteTime{0};
    std::mt19937 m_random{std::random_device{}()};

    mutable std::mutex m_linesMutex;
    QByteArrayList m_lines;
    std::thread m_thread;
};

/// A received line as the transcript shows it: printable ASCII as is,
/// backslash as "\\", CR "\r", LF "\n", tab "\t", anything else "\xHH".
QByteArray escapeLine(const QByteArray &line);

/// Why the opened control FIFO fd must not be obeyed (not a FIFO, another
/// user's, writable by group or others); empty when it is the user's alone.
QString unsafeControlReason(int fd);

} // namespace sim
