#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <chrono>
#include <functional>

class TZRComPort;

/// The terminal list that shows every command and its reply.
class TerminalSink
{
public:
    virtual ~TerminalSink() = default;
    /// Appends one line of plain text (never markup) in the given colour.
    virtual void appendLine(const QString &text, const QColor &colour) = 0;
    virtual void clear() = 0;
};

/// Receives the communication log lines (without line end) while LoggingEnabled.
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void writeLine(const QString &line) = 0;
};

/// What CommunicationsLost needs from the main window.
struct CommunicationHooks {
    std::function<void()> stopStatusTimer;
    std::function<void()> startStatusTimer;
    std::function<void()> restartApp; ///< RestartApp
    std::function<void()> exitApp;    ///< ExitApp
};

/// Commands are dropped (not sent) while set; queries still go out.
extern bool SuppressCommands;
/// The log sink receives the exchange lines while set.
extern bool LoggingEnabled;

/// Echo colour of a line sent (black) and of a reply (green).
inline const QColor kSentColour{0, 0, 0};
inline const QColor kReplyColour{0, 128, 0};
/// Echo colour of a line that could not be sent (the port did not open).
inline const QColor kNotSentColour{192, 0, 0};

/// The port every exchange uses (not owned; nullptr: nothing can be asked).
void SetCommunicationPort(TZRComPort *port);
TZRComPort *CommunicationPort();
/// Where echoes go (not owned; nullptr: not echoed).
void SetTerminalSink(TerminalSink *sink);
/// Where log lines go (not owned; nullptr: not logged).
void SetLogSink(LogSink *sink);
void SetCommunicationHooks(CommunicationHooks hooks);
/// Back to the state at program start: flags off, no port, sinks or hooks.
void ResetCommunication();

/// Sends header + "?" and returns the reply with trailing blanks and control
/// characters removed; empty when the port is busy or nothing came.
QString QueryResponse(const QByteArray &header);
/// The reply as a decimal 32-bit integer; 0 when empty or not a number.
int QueryInt(const QByteArray &header);
/// The reply as a decimal number ("." separator, exponent allowed); 0 when not one.
double QueryFloat(const QByteArray &header);
/// The reply read as a 64-bit integer, of which the low 32 bits are returned.
quint32 QueryInt64(const QByteArray &header);
/// Sends a complete line (CR LF added), echoes it and the reply, returns the
/// trimmed reply; empty when not sent (SuppressCommands, port busy).
QString SendCommand(const QByteArray &line);
/// Reads one reply line, trims it at the right and logs it.
QString ReadResponse();
/// ReadResponse, then echoes the reply in green.
QString ReadAndEchoResponse();
/// Asks the operator what to do after a lost connection (restart, exit, ignore).
void CommunicationsLost();
/// The last line sent, without line end (a query with its "?").
QString LastCommand();

// ---------------------------------------------------------------------------
// Link hold and reply outcome: what keeps a silent or unplugged instrument
// from freezing the window, and what tells a read-back which replies it may use.
// ---------------------------------------------------------------------------

/// How the last query ended.
enum class ReplyOutcome {
    Answered,   ///< a complete reply (for numeric queries: a number)
    NoReply,    ///< timed out, not sent (held, busy, no port) or the port is gone
    NotANumber, ///< a numeric query got a reply that is not a number
    LinkFault,  ///< a reply came, but not one the instrument gives (see ReplyFault)
};
ReplyOutcome LastReplyOutcome();

/// What made a reply unusable as the instrument's answer to the line sent.
enum class ReplyFault {
    None,
    Garbled, ///< control or non-ASCII bytes inside it (line noise, a second line)
    Echoed,  ///< the line sent came back instead of a reply: the command echo is on
};
/// The fault of a reply (trailing blanks and control characters removed) to
/// the line sent (without line end). A leading blank is no fault.
ReplyFault replyFaultOf(const QString &sent, const QString &reply);
/// The fault of the last query's or command's reply (None when none came).
ReplyFault LastReplyFault();
/// Called at the end of every exchange whose reply was faulty (nullptr: none).
void SetReplyFaultHandler(std::function<void(ReplyFault)> handler);

/// While held, commands and queries send nothing and return empty at once
/// (commands log "Command Disabled:"): the instrument is not answering or
/// unplugged, and only the probe and the reconnecting read-back, which lift
/// the hold for themselves, may talk to it.
void SetExchangesHeld(bool held);
bool ExchangesHeld();
/// True when the last SendCommand wrote its line (refused, not written or
/// lost to a device gone away: false).
bool LastCommandSent();

/// Log a line written to, and a reply read from, a port of its own (the
/// search for an instrument that moved): every line the panel writes is in
/// the log, when it is written.
void LogSentElsewhere(const QString &sent);
void LogReceivedElsewhere(const QString &reply);

/// Reads and drops whatever arrives until nothing came for `quiet`, at most
/// for `limit`: late replies to questions that timed out must not be taken as
/// answers to the next ones. Returns the number of bytes dropped; with kept,
/// the first kMaxKeptLate of them are also handed back (a late answer may
/// still tell who is there).
qsizetype DrainUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                          QByteArray *kept = nullptr);
inline constexpr qsizetype kMaxKeptLate = 4096;

/// text without its trailing characters with codes 0 to 32.
QString trimRightControls(const QString &text);
/// text without leading and trailing characters with codes 0 to 32.
QString trimControls(const QString &text);
/// Strict conversions of reply text; false when it is not such a number.
bool parseReplyInt(const QString &text, int &value);
bool parseReplyFloat(const QString &text, double &value);
bool parseReplyInt64(const QString &text, qint64 &value);
/// The time of day as "hh:nn:ss.zzz" (24-hour, milliseconds).
QString timeStamp();
