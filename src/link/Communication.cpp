#include "link/Communication.h"

#include "link/ZRComPort.h"
#include "platform/Platform.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <climits>
#include <limits>
#include <thread>

using namespace std::chrono_literals;

bool SuppressCommands = false;
bool LoggingEnabled = false;

namespace
{

TZRComPort *comPort = nullptr;
TerminalSink *terminal = nullptr;
LogSink *logSink = nullptr;
CommunicationHooks hooks;
QString lastCommand;
ReplyOutcome lastOutcome = ReplyOutcome::NoReply;
bool exchangesHeld = false;
bool lastCommandSent = false;
ReplyFault lastFault = ReplyFault::None;
std::function<void(ReplyFault)> faultHandler;

// Judges the reply just read to lastCommand. A query's faulty reply is not
// the instrument's answer: a read-back must not take it as one. The handler
// runs once the exchange is complete, so it may look at the outcome.
void judgeReply(const QString &reply, bool query)
{
    lastFault = replyFaultOf(trimRightControls(lastCommand), reply);
    if (lastFault == ReplyFault::None)
        return;
    if (query && lastOutcome == ReplyOutcome::Answered)
        lastOutcome = ReplyOutcome::LinkFault;
    if (faultHandler)
        faultHandler(lastFault);
}

bool logging()
{
    return LoggingEnabled && logSink;
}

// prefix + time + "): " + text. The time is formatted only for a log that is
// on: the status poll would otherwise look up the time zone four times a second.
void logLine(QLatin1StringView prefix, const QString &text)
{
    if (logging())
        logSink->writeLine(prefix + timeStamp() + QStringLiteral("): ") + text);
}

constexpr QLatin1StringView kSentPrefix{"Sent    ("};
constexpr QLatin1StringView kReceivedPrefix{"Received("};
constexpr QLatin1StringView kDisabledPrefix{"Command Disabled:    ("};
constexpr QLatin1StringView kInUsePrefix{"Comport in use:    ("};

void writeTimeStamp(QChar *out);

// "(" + time + ") " + text, made in one piece: every exchange echoes two lines.
void echo(const QString &text, const QColor &colour)
{
    if (!terminal)
        return;
    constexpr qsizetype kStamp = 12;
    QString line(kStamp + 3 + text.size(), Qt::Uninitialized);
    QChar *out = line.data();
    out[0] = u'(';
    writeTimeStamp(out + 1);
    out[kStamp + 1] = u')';
    out[kStamp + 2] = u' ';
    std::copy(text.cbegin(), text.cend(), out + kStamp + 3);
    terminal->appendLine(line, colour);
}

void call(const std::function<void()> &hook)
{
    if (hook)
        hook();
}

// The purge that starts every exchange; false when the port is busy with a
// read. The purge drops at once whatever the port holds, also what the
// driver has taken but not yet handed on, so stale bytes need no pause
// before it: a fixed sleep would only add its time to every exchange (a
// script's or a read-back's lines come back to back) and still not catch a
// reply later than itself, which the timeout's drain is for.
bool prepareExchange()
{
    // A device that went away since the last exchange is noticed before a line
    // is written: the instrument found again must be read back first.
    comPort->CheckHangUp();
    comPort->Flush();
    return !comPort->InUse() && !exchangesHeld;
}

// False when the port could not be opened (the port component has shown its
// box when error boxes are on): the line never left, and asking for a reply
// would only open, and ask the operator, once more.
bool sendLastCommand()
{
    return comPort->Write(lastCommand.toLatin1() + "\r\n") || comPort->Opened();
}

// In red, instead of the line and its reply: nothing was sent, nothing answered.
void echoNotSent(const QString &line)
{
    const QString why = exchangesHeld ? QStringLiteral("the instrument went away")
                                      : QStringLiteral("COM%1 did not open").arg(comPort->Port());
    echo(QStringLiteral("%1 — not sent: %2").arg(line, why), kNotSentColour);
}

// The reply text for a numeric query: "0" when empty, then trimmed both ways.
QString numericReply(const QByteArray &header)
{
    const QString reply = QueryResponse(header);
    return trimControls(reply.isEmpty() ? QStringLiteral("0") : reply);
}

void logConversionFailure()
{
    if (logging())
        logSink->writeLine(QStringLiteral("Exception Error (") + timeStamp());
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

void LogSentElsewhere(const QString &sent)
{
    logLine(kSentPrefix, sent);
}

void LogReceivedElsewhere(const QString &reply)
{
    logLine(kReceivedPrefix, reply);
}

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
    lastCommandSent = false;
    lastFault = ReplyFault::None;
    faultHandler = nullptr;
}

ReplyFault replyFaultOf(const QString &sent, const QString &reply)
{
    if (reply.isEmpty())
        return ReplyFault::None;
    // The echo comes alone, or with the reply behind it in the same read.
    if (reply == sent ||
        (reply.startsWith(sent) && (reply.mid(sent.size()).startsWith(u'\r') ||
                                    reply.mid(sent.size()).startsWith(u'\n'))))
        return ReplyFault::Echoed;
    for (const QChar c : reply)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return ReplyFault::Garbled;
    return ReplyFault::None;
}

ReplyFault LastReplyFault()
{
    return lastFault;
}

void SetReplyFaultHandler(std::function<void(ReplyFault)> handler)
{
    faultHandler = std::move(handler);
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

bool LastCommandSent()
{
    return lastCommandSent;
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
    QString out(12, Qt::Uninitialized);
    writeTimeStamp(out.data());
    return out;
}

namespace
{

// "hh:nn:ss.zzz", twelve characters.
void writeTimeStamp(QChar *out)
{
    // The zone's offset is looked up when the minute changes, not for every
    // line: the lookup and a formatted time cost more than the rest of an echo.
    static qint64 offsetMs = 0;
    static qint64 offsetUntil = std::numeric_limits<qint64>::min();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now >= offsetUntil || now < offsetUntil - 60000) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc()) * 1000;
        offsetUntil = (now / 60000 + 1) * 60000;
    }
    const qint64 day = 86400000;
    const qint64 t = ((now + offsetMs) % day + day) % day;
    const int parts[] = {int(t / 3600000), int(t / 60000 % 60), int(t / 1000 % 60)};
    for (int i = 0; i < 3; ++i) {
        out[i * 3] = QChar(u'0' + parts[i] / 10);
        out[i * 3 + 1] = QChar(u'0' + parts[i] % 10);
        out[i * 3 + 2] = u':';
    }
    const int ms = int(t % 1000);
    out[8] = u'.';
    out[9] = QChar(u'0' + ms / 100);
    out[10] = QChar(u'0' + ms / 10 % 10);
    out[11] = QChar(u'0' + ms % 10);
}

} // namespace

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

namespace
{

// Read by hand: a pattern match cost more than the rest of a reply's handling.
qsizetype skipDigits(QStringView t, qsizetype i)
{
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9')
        ++i;
    return i;
}

qsizetype skipSign(QStringView t, qsizetype i)
{
    return i < t.size() && (t[i] == u'+' || t[i] == u'-') ? i + 1 : i;
}

// [+-]digits
bool isReplyInteger(QStringView t)
{
    const qsizetype start = skipSign(t, 0);
    const qsizetype end = skipDigits(t, start);
    return end > start && end == t.size();
}

// [+-](digits[.[digits]] | .digits)[(e|E)[+-]digits]
bool isReplyDecimal(QStringView t)
{
    qsizetype i = skipSign(t, 0);
    const qsizetype whole = skipDigits(t, i) - i;
    i += whole;
    qsizetype fraction = 0;
    if (i < t.size() && t[i] == u'.') {
        ++i;
        fraction = skipDigits(t, i) - i;
        i += fraction;
    }
    if (whole == 0 && fraction == 0)
        return false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        const qsizetype digits = skipSign(t, i + 1);
        i = skipDigits(t, digits);
        if (i == digits)
            return false;
    }
    return i == t.size();
}

} // namespace

bool parseReplyInt64(const QString &text, qint64 &value)
{
    if (!isReplyInteger(text))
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
    if (!isReplyDecimal(text))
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
    lastFault = ReplyFault::None;
    if (!comPort || exchangesHeld || !prepareExchange())
        return {};
    lastCommand = QString::fromLatin1(header) + QLatin1Char('?');
    if (!sendLastCommand())
        return {};
    // The device was found gone and the port opened again: the line was not
    // written, and its owner reads the instrument back before anything else.
    if (exchangesHeld || !comPort)
        return {};
    logLine(kSentPrefix, lastCommand);
    const QByteArray raw = comPort->Read();
    if (comPort && replyComplete(raw))
        lastOutcome = ReplyOutcome::Answered;
    const QString text = QString::fromLatin1(raw);
    const QString reply = trimRightControls(text);
    logLine(kReceivedPrefix, reply);
    // Judged with only the line's end taken off: a NUL or another control
    // byte at the end garbles a reply as much as one inside it ("4" NUL is
    // no 4).
    qsizetype end = text.size();
    while (end > 0 && (text.at(end - 1) == u'\r' || text.at(end - 1) == u'\n'))
        --end;
    judgeReply(text.left(end), true);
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
    lastCommandSent = false;
    lastFault = ReplyFault::None;
    if (SuppressCommands || exchangesHeld) {
        logLine(kDisabledPrefix, text);
        return {};
    }
    if (!comPort)
        return {};
    if (!prepareExchange()) {
        logLine(exchangesHeld ? kDisabledPrefix : kInUsePrefix, text);
        return {};
    }
    lastCommand = text;
    if (!sendLastCommand()) {
        // The write found the device gone (the link is held now): refused
        // like any line while held, so the log says what never left.
        if (exchangesHeld)
            logLine(kDisabledPrefix, text);
        echoNotSent(trimRightControls(lastCommand));
        return {};
    }
    if (exchangesHeld || !comPort) {
        logLine(kDisabledPrefix, text);
        return {};
    }
    lastCommandSent = true;
    echo(trimRightControls(lastCommand), kSentColour);
    logLine(kSentPrefix, lastCommand);
    const QString reply = ReadAndEchoResponse();
    judgeReply(reply, false);
    return reply;
}

QString ReadResponse()
{
    const QString reply =
        comPort ? trimRightControls(QString::fromLatin1(comPort->Read())) : QString();
    logLine(kReceivedPrefix, reply);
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
