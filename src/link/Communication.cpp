#include "link/Communication.h"

#include "link/ZRComPort.h"
#include "platform/Platform.h"

#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <climits>
#include <thread>

using namespace std::chrono_literals;

bool SuppressCommands = false;
bool LoggingEnabled = false;

namespace
{

// Lets the instrument settle between exchanges.
constexpr std::chrono::milliseconds kExchangePause = 1ms;

TZRComPort *comPort = nullptr;
TerminalSink *terminal = nullptr;
LogSink *logSink = nullptr;
CommunicationHooks hooks;
QString lastCommand;
ReplyOutcome lastOutcome = ReplyOutcome::NoReply;
bool exchangesHeld = false;

void logLine(const QString &line)
{
    if (LoggingEnabled && logSink)
        logSink->writeLine(line);
}

void echo(const QString &text, const QColor &colour)
{
    if (terminal)
        terminal->appendLine(QLatin1Char('(') + timeStamp() + QStringLiteral(") ") + text, colour);
}

void call(const std::function<void()> &hook)
{
    if (hook)
        hook();
}

// The 1 ms pause and the purge that start every exchange; false when the
// port is busy with a read.
bool prepareExchange()
{
    std::this_thread::sleep_for(kExchangePause);
    // A device that went away since the last exchange is noticed before a line
    // is written: the instrument found again must be read back first.
    comPort->CheckHangUp();
    comPort->Flush();
    return !comPort->InUse() && !exchangesHeld;
}

void sendLastCommand()
{
    comPort->Write(lastCommand.toLatin1() + "\r\n");
}

// The reply text for a numeric query: "0" when empty, then trimmed both ways.
QString numericReply(const QByteArray &header)
{
    const QString reply = QueryResponse(header);
    return trimControls(reply.isEmpty() ? QStringLiteral("0") : reply);
}

void logConversionFailure()
{
    logLine(QStringLiteral("Exception Error (") + timeStamp());
    if (lastOutcome == ReplyOutcome::Answered)
        lastOutcome = ReplyOutcome::NotANumber;
}

// A reply is complete when it came in time; a port that could not be opened
// returns nothing at all, not even the terminator.
bool replyComplete(const QByteArray &raw)
{
    return !raw.isEmpty() && !comPort->TimedOut();
}

} // namespace

void SetCommunicationPort(TZRComPort *port)
{
    comPort = port;
}

TZRComPort *CommunicationPort()
{
    return comPort;
}

void SetTerminalSink(TerminalSink *sink)
{
    terminal = sink;
}

void SetLogSink(LogSink *sink)
{
    logSink = sink;
}

void SetCommunicationHooks(CommunicationHooks newHooks)
{
    hooks = std::move(newHooks);
}

void ResetCommunication()
{
    SuppressCommands = false;
    LoggingEnabled = false;
    comPort = nullptr;
    terminal = nullptr;
    logSink = nullptr;
    hooks = {};
    lastCommand.clear();
    lastOutcome = ReplyOutcome::NoReply;
    exchangesHeld = false;
}

ReplyOutcome LastReplyOutcome()
{
    return lastOutcome;
}

void SetExchangesHeld(bool held)
{
    exchangesHeld = held;
}

bool ExchangesHeld()
{
    return exchangesHeld;
}

qsizetype DrainUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                          QByteArray *kept)
{
    if (!comPort || !comPort->Opened() || comPort->InUse())
        return 0;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto lastByte = start;
    qsizetype dropped = 0;
    char buffer[512];
    while (comPort->Opened()) {
        const auto now = Clock::now();
        if (now - lastByte >= quiet || now - start >= limit)
            break;
        const qsizetype got = comPort->ReadRaw(buffer, sizeof buffer);
        if (got > 0) {
            if (kept)
                kept->append(buffer, std::min<qsizetype>(got, kMaxKeptLate - kept->size()));
            dropped += got;
            lastByte = Clock::now();
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    return dropped;
}

QString LastCommand()
{
    return lastCommand;
}

QString timeStamp()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString trimRightControls(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).unicode() <= 32)
        --end;
    return text.left(end);
}

QString trimControls(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).unicode() <= 32)
        ++start;
    return trimRightControls(text.mid(start));
}

bool parseReplyInt(const QString &text, int &value)
{
    qint64 wide = 0;
    if (!parseReplyInt64(text, wide) || wide < INT_MIN || wide > INT_MAX)
        return false;
    value = int(wide);
    return true;
}

bool parseReplyInt64(const QString &text, qint64 &value)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return false;
    const QByteArray digits = text.toLatin1();
    const char *first = digits.constData() + (digits.startsWith('+') ? 1 : 0);
    const char *last = digits.constData() + digits.size();
    long long parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    if (error != std::errc() || end != last)
        return false;
    value = parsed;
    return true;
}

bool parseReplyFloat(const QString &text, double &value)
{
    // "." only: a comma or thousands separators make the reply not a number.
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!pattern.match(text).hasMatch())
        return false;
    const QByteArray number = text.toLatin1();
    const char *first = number.constData() + (number.startsWith('+') ? 1 : 0);
    const char *last = number.constData() + number.size();
    double parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    if (error != std::errc() || end != last)
        return false;
    value = parsed;
    return true;
}

QString QueryResponse(const QByteArray &header)
{
    lastOutcome = ReplyOutcome::NoReply;
    if (!comPort || exchangesHeld || !prepareExchange())
        return {};
    lastCommand = QString::fromLatin1(header) + QLatin1Char('?');
    sendLastCommand();
    // The device was found gone and the port opened again: the line was not
    // written, and its owner reads the instrument back before anything else.
    if (exchangesHeld || !comPort)
        return {};
    logLine(QStringLiteral("Sent    (") + timeStamp() + QStringLiteral("): ") + lastCommand);
    const QByteArray raw = comPort->Read();
    if (comPort && replyComplete(raw))
        lastOutcome = ReplyOutcome::Answered;
    const QString reply = trimRightControls(QString::fromLatin1(raw));
    logLine(QStringLiteral("Received(") + timeStamp() + QStringLiteral("): ") + reply);
    return reply;
}

int QueryInt(const QByteArray &header)
{
    int value = 0;
    if (!parseReplyInt(numericReply(header), value)) {
        logConversionFailure();
        return 0;
    }
    return value;
}

double QueryFloat(const QByteArray &header)
{
    double value = 0;
    if (!parseReplyFloat(numericReply(header), value)) {
        logConversionFailure();
        return 0;
    }
    return value;
}

quint32 QueryInt64(const QByteArray &header)
{
    qint64 value = 0;
    if (!parseReplyInt64(numericReply(header), value)) {
        logConversionFailure();
        return 0;
    }
    return quint32(quint64(value) & 0xFFFFFFFFu);
}

QString SendCommand(const QByteArray &line)
{
    const QString text = QString::fromLatin1(line);
    if (SuppressCommands || exchangesHeld) {
        logLine(QStringLiteral("Command Disabled:    (") + timeStamp() + QStringLiteral("): ") +
                text);
        return {};
    }
    if (!comPort)
        return {};
    if (!prepareExchange()) {
        logLine((exchangesHeld ? QStringLiteral("Command Disabled:    (")
                               : QStringLiteral("Comport in use:    (")) +
                timeStamp() + QStringLiteral("): ") + text);
        return {};
    }
    lastCommand = text;
    sendLastCommand();
    if (exchangesHeld || !comPort) {
        logLine(QStringLiteral("Command Disabled:    (") + timeStamp() + QStringLiteral("): ") +
                text);
        return {};
    }
    echo(trimRightControls(lastCommand), kSentColour);
    logLine(QStringLiteral("Sent    (") + timeStamp() + QStringLiteral("): ") + lastCommand);
    return ReadAndEchoResponse();
}

QString ReadResponse()
{
    const QString reply =
        comPort ? trimRightControls(QString::fromLatin1(comPort->Read())) : QString();
    logLine(QStringLiteral("Received(") + timeStamp() + QStringLiteral("): ") + reply);
    return reply;
}

QString ReadAndEchoResponse()
{
    const QString reply = ReadResponse();
    echo(reply, kReplyColour);
    return reply;
}

void CommunicationsLost()
{
    if (comPort)
        comPort->Flush();
    call(hooks.stopStatusTimer);
    const MsgButton answer =
        platform().messageDlg(QStringLiteral("Communications lost. Restart?"), MsgKind::Warning,
                              {MsgButton::Yes, MsgButton::No, MsgButton::Ignore});
    if (answer == MsgButton::Yes) {
        call(hooks.restartApp);
    } else if (answer == MsgButton::No) {
        call(hooks.exitApp);
    } else {
        // Ignore, or the box closed without an answer: carry on polling.
        if (comPort)
            comPort->Flush();
        call(hooks.startStatusTimer);
    }
}
