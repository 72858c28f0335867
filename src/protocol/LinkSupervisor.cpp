#include "protocol/LinkSupervisor.h"

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "platform/Platform.h"
#include "platform/PortMap.h"
#include "platform/SerialDevices.h"
#include "protocol/CommandSet.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTime>
#include <QTimer>

#include <algorithm>

namespace
{

using namespace std::chrono_literals;

// The probe's own wait: a silent instrument must not hold the window longer
// than a moment per poll. A slower answer is not lost: the next poll finds it
// among the late replies.
constexpr std::chrono::milliseconds kProbeResponse = 50ms;
// A question unanswered this many response times after the last byte is not
// answered any more.
constexpr int kForgetAfterResponseTimes = 1;
// A late identification counts once the line stayed quiet this long after it.
constexpr std::chrono::milliseconds kSettle = 300ms;
// Late replies are drained until the line has been quiet this long...
constexpr std::chrono::milliseconds kDrainQuiet = 5ms;
// ...but never longer than this (a chattering line is judged by the probe).
constexpr std::chrono::milliseconds kDrainLimit = 10ms;
// How long "reconnected — settings read back" stands before "connected".
constexpr std::chrono::milliseconds kReconnectedTime = 5s;
// A port lent a number is asked with the scan's short wait: the window
// waits for it.
constexpr std::chrono::milliseconds kMovedPortResponse = 100ms;
// New ports are asked a few at a time, their answers read at the next polls
// (the window never waits); one silent this long has not answered.
constexpr int kMovedPortsPerPoll = 2;
constexpr std::chrono::milliseconds kMovedPortWait = 2500ms;
// A port where another instrument answered is asked again after this,
// doubled each time up to eight times it; a silent one is asked again at
// once this many times, then as seldom.
constexpr std::chrono::milliseconds kMovedPortAgain = 1000ms;
constexpr int kMovedPortSilentAsks = 10;
// How often the ports present are noted while the instrument is connected.
constexpr std::chrono::milliseconds kPresentEvery = 3000ms;

TimeOfDay now()
{
    const QTime t = QTime::currentTime();
    return TimeOfDay::of(t.hour(), t.minute(), t.second());
}

// The last identification among late replies (lines ended by CR).
std::optional<TIdentity> lastIdentityIn(const QByteArray &late)
{
    std::optional<TIdentity> found;
    for (const QByteArray &line : late.split('\r')) {
        const TIdentity heard = parseIdnReply(QString::fromLatin1(line), TIdentity{});
        if (!heard.InstrumentModel.isEmpty())
            found = heard;
    }
    return found;
}

QString canonicalDevice(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

} // namespace

ProbeDecision decideProbe(int unanswered, int lateReplies, bool identityAmongLate,
                          std::chrono::milliseconds sinceHeard,
                          std::chrono::milliseconds forgetAfter)
{
    // Late replies answer the questions still out, oldest first; asking
    // again before they are all answered would pair the next question with
    // an old reply.
    const int left = std::max(0, unanswered - lateReplies);
    if (left == 0 && identityAmongLate)
        return {ProbeStep::SettleLate, 0};
    // A question left unanswered for a response time is not answered any
    // more (an instrument switched off and on has forgotten it).
    if (left > 0 && sinceHeard < forgetAfter)
        return {ProbeStep::Wait, left};
    return {ProbeStep::Ask, 0};
}

QList<int> movedPortCandidates(int left, const QSet<int> &presentWhenLeft,
                               const QSet<int> &presentNow, int limit,
                               const QHash<int, int> &askedBefore, const QSet<int> &notNow)
{
    QList<int> fresh;
    for (int number : presentNow)
        if (number != left && !presentWhenLeft.contains(number) && !notNow.contains(number))
            fresh.append(number);
    // A port that was not it may be the instrument still starting, or
    // replugged in place of another: it is asked again after the others,
    // so every new port gets its turn.
    std::sort(fresh.begin(), fresh.end(), [&](int a, int b) {
        return std::pair(askedBefore.value(a), a) < std::pair(askedBefore.value(b), b);
    });
    return fresh.mid(0, std::max(0, limit));
}

bool sameInstrument(const TIdentity &known, const TIdentity &heard)
{
    return !known.InstrumentModel.isEmpty() && known.InstrumentSerial != 0 &&
           heard.InstrumentModel == known.InstrumentModel &&
           heard.InstrumentSerial == known.InstrumentSerial;
}

std::string movedNote(const QString &from, const QString &to)
{
    return QStringLiteral("moved from %1 to %2").arg(from, to).toStdString();
}

QString instrumentName(const TIdentity &identity)
{
    const QString model = identity.InstrumentModel.isEmpty() ? QStringLiteral("instrument")
                                                             : identity.InstrumentModel;
    return QStringLiteral("%1, serial number %2").arg(model).arg(identity.InstrumentSerial);
}

TLinkSupervisor::TLinkSupervisor(QObject *parent) : QObject(parent) {}

TLinkSupervisor::~TLinkSupervisor()
{
    attach(nullptr);
}

void TLinkSupervisor::attach(TZRComPort *port)
{
    if (m_port)
        m_port->disconnect(this);
    m_port = port;
    if (!port) {
        SetReplyFaultHandler(nullptr);
        return;
    }
    connect(port, &TZRComPort::replyReceived, this, [this] { onLinkEvent(LinkEvent::Reply); });
    connect(port, &TZRComPort::timedOut, this, [this] { onLinkEvent(LinkEvent::Timeout); });
    connect(port, &TZRComPort::hungUp, this, [this] { onLinkEvent(LinkEvent::HangUp); });
    connect(port, &TZRComPort::reopened, this, [this] { onLinkEvent(LinkEvent::Reopened); });
    connect(port, &QObject::destroyed, this, [this] { attach(nullptr); });
    SetReplyFaultHandler([this](ReplyFault fault) { onReplyFault(fault); });
}

void TLinkSupervisor::enterDemo()
{
    m_link.enterDemo();
    emit changed();
}

void TLinkSupervisor::otherInstrument(const QString &model)
{
    m_link.otherInstrument(model.toStdString(), m_port ? m_port->Port() : 0);
    emit changed();
}

void TLinkSupervisor::applyHold()
{
    SetExchangesHeld(holdsExchanges());
}

void TLinkSupervisor::askForReadBack()
{
    // Nothing may reach the instrument before it has been read back.
    m_readBackDue = true;
    QTimer::singleShot(0, this, [this] {
        if (m_readBackDue && m_port)
            emit readBackNeeded();
    });
}

void TLinkSupervisor::onLinkEvent(LinkEvent event)
{
    if (!m_watching)
        return;
    if (event == LinkEvent::Reply && m_link.condition() == LinkCondition::Connected)
        return; // the common case: nothing changes
    const bool wasHeld = m_link.holdsExchanges();
    const bool wasUnplugged = m_link.condition() == LinkCondition::Unplugged;
    const LinkAction action = m_link.onEvent(event, now());
    if (!wasHeld && m_link.condition() == LinkCondition::NotAnswering) {
        // The exchange that timed out is still owed a reply.
        m_unanswered = 1;
        m_lastHeard = std::chrono::steady_clock::now();
    }
    if (!wasUnplugged && m_link.condition() == LinkCondition::Unplugged && m_port) {
        // What was there when it went: a port that appears later may be it.
        m_leftPort = m_port->Port();
        m_presentWhenLeft = m_presentBefore.isEmpty() ? presentPorts() : m_presentBefore;
        m_notIt.clear();
    }
    // The port opened again for the identification of a read-back: that
    // read-back is the one the reconnect needs.
    if (action == LinkAction::ReadBack && !m_identifying)
        askForReadBack();
    applyHold();
    emit changed();
}

void TLinkSupervisor::onReplyFault(ReplyFault fault)
{
    if (!m_watching || m_puttingBack || !m_port || m_link.condition() == LinkCondition::Demo)
        return;
    if (fault != ReplyFault::Echoed || m_echoSeen)
        return;
    // Every reply now comes back behind the line sent: nothing read since
    // can be trusted. The echo is put off and the instrument read again
    // before anything else goes out.
    m_echoSeen = true;
    askForReadBack();
    applyHold();
    emit notice(QStringLiteral("The instrument echoed the line sent: its echo is switched off "
                               "and its settings are read again"));
    emit changed();
}

void TLinkSupervisor::putFramingBack()
{
    m_echoSeen = false;
    if (!m_port || !m_port->Opened())
        return;
    const QScopedValueRollback puttingBack(m_puttingBack, true);
    const QScopedValueRollback suppressed(SuppressCommands, false);
    SetExchangesHeld(false);
    // As the start-up does on every port it asks.
    SendCommand(Cmd::UsbEchoOff);
    SendCommand(Cmd::BlueEchoOff);
    DrainUntilQuiet(kDrainQuiet, kDrainLimit);
    applyHold();
}

bool TLinkSupervisor::probe()
{
    if (!m_port)
        return false;
    m_port->CheckHangUp();
    if (!m_port->Opened() && !m_port->Open())
        return false;
    // Opened again after a hang-up: the read-back now due identifies it.
    if (m_readBackDue)
        return true;
    const auto at = std::chrono::steady_clock::now();
    QByteArray late;
    DrainUntilQuiet(kDrainQuiet, kDrainLimit, &late);
    if (!late.isEmpty())
        m_lastHeard = at;
    const std::optional<TIdentity> lateIdentity = lastIdentityIn(late);
    const auto forgetAfter =
        std::chrono::milliseconds(m_port->ResponseTime()) * kForgetAfterResponseTimes;
    const ProbeDecision decision = decideProbe(
        m_unanswered, int(late.count('\r')), lateIdentity.has_value(),
        std::chrono::duration_cast<std::chrono::milliseconds>(at - m_lastHeard), forgetAfter);
    m_unanswered = decision.unanswered;
    switch (decision.step) {
    case ProbeStep::SettleLate:
        settleThenConfirm(*lateIdentity);
        return false;
    case ProbeStep::Wait:
        return false;
    case ProbeStep::Ask:
        break;
    }

    const quint32 responseTime = m_port->ResponseTime();
    m_port->setResponseTime(quint32(kProbeResponse.count()));
    SetExchangesHeld(false);
    ++m_unanswered;
    m_lastHeard = std::chrono::steady_clock::now();
    const QString reply = QueryResponse(Cmd::Identify);
    const bool answered = LastReplyOutcome() == ReplyOutcome::Answered;
    if (m_port)
        m_port->setResponseTime(responseTime);
    applyHold();
    if (!answered)
        return false;
    m_unanswered = 0;
    m_lastHeard = std::chrono::steady_clock::now();
    const TIdentity heard = parseIdnReply(reply, TIdentity{});
    // The line was quiet before the question: the answer is the probe's.
    if (late.isEmpty())
        return identityHeard(heard);
    settleThenConfirm(heard);
    return false;
}

void TLinkSupervisor::settleThenConfirm(const TIdentity &heard)
{
    // An instrument that stalled answers every question it was asked, one
    // after another: the line must stay quiet a moment, or the next question
    // would be paired with one of those answers.
    if (m_settling)
        return;
    m_settling = true;
    QTimer::singleShot(kSettle, this, [this, heard] {
        m_settling = false;
        if (!m_link.holdsExchanges() || m_readBackDue || !m_port || !m_port->Opened())
            return;
        QByteArray more;
        DrainUntilQuiet(kDrainQuiet, kDrainLimit, &more);
        if (!more.isEmpty()) {
            // Still answering: the next poll counts on.
            m_lastHeard = std::chrono::steady_clock::now();
            m_unanswered = std::max<int>(0, m_unanswered - int(more.count('\r')));
            return;
        }
        identityHeard(heard);
    });
}

bool TLinkSupervisor::identityHeard(const TIdentity &heard)
{
    const TIdentity known = currentIdentity();
    switch (matchIdentity(known.InstrumentModel.toStdString(), known.InstrumentSerial,
                          heard.InstrumentModel.toStdString(), heard.InstrumentSerial)) {
    case IdentityMatch::Same:
    case IdentityMatch::OtherSerial: // read back, and said so then
        onLinkEvent(LinkEvent::Confirmed);
        return true;
    case IdentityMatch::OtherModel:
        if (m_link.condition() != LinkCondition::OtherInstrument)
            otherInstrument(heard.InstrumentModel);
        return false;
    case IdentityMatch::None:
        break;
    }
    return false;
}

bool TLinkSupervisor::prepareForReadBack()
{
    if (m_port)
        m_port->CheckHangUp();
    if (m_link.condition() == LinkCondition::Unplugged && m_port && !m_port->Opened())
        m_port->Open(); // raises reopened when the device is back
    // An echoing line would make every question below look unanswered.
    if (m_echoSeen)
        putFramingBack();
    if (m_link.condition() == LinkCondition::NotAnswering)
        probe();
    if (m_link.holdsExchanges())
        return false;
    m_readBackDue = false;
    SetExchangesHeld(false);
    return true;
}

bool TLinkSupervisor::serveHeld()
{
    if (m_readBackDue) {
        emit readBackNeeded();
        return true;
    }
    if (!m_link.holdsExchanges()) {
        // The ports there while it is connected, now and then: one that
        // appears between the instrument leaving and the panel noticing is
        // new, and may be where it went.
        const auto now = std::chrono::steady_clock::now();
        if (now - m_presentAt >= kPresentEvery) {
            m_presentAt = now;
            m_presentBefore = presentPorts();
        }
        return false;
    }
    if (m_link.condition() == LinkCondition::Unplugged && m_port && !m_port->Opened() &&
        !m_port->Open()) {
        followMove();
    } else {
        // Back where it was: the ports asked meanwhile are let go.
        m_asks.clear();
        if (m_link.condition() != LinkCondition::Unplugged)
            probe();
    }
    if (m_readBackDue)
        emit readBackNeeded();
    return true;
}

void TLinkSupervisor::readBackEnded(ReadBackEnd end, int failed, bool reconnect,
                                    const std::string &replacedBy)
{
    std::string note = replacedBy;
    if (note.empty() && end == ReadBackEnd::Complete && !m_moveNote.empty())
        note = m_moveNote + " — settings read back";
    if (end == ReadBackEnd::Complete) {
        m_moveNote.clear();
        rememberDevice();
    }
    m_link.readBackEnded(end, failed, reconnect, note);
    if (end == ReadBackEnd::NoAnswer && m_link.condition() == LinkCondition::Connected &&
        !m_readBackDue) {
        // Nothing came back, not even a timeout (the port does not open).
        // With a read-back due (the echo is being put off) that one tells.
        m_link.onEvent(LinkEvent::Timeout, now());
    }
    applyHold();
    if (reconnect && end == ReadBackEnd::Complete)
        QTimer::singleShot(kReconnectedTime, this, [this] {
            m_link.reconnectNoted();
            emit changed();
        });
}

std::optional<TIdentity> TLinkSupervisor::identifyNow()
{
    if (!m_port || holdsExchanges())
        return std::nullopt;
    const QString reply = QueryResponse(Cmd::Identify);
    if (LastReplyOutcome() != ReplyOutcome::Answered)
        return std::nullopt;
    const TIdentity heard = parseIdnReply(reply, TIdentity{});
    if (heard.InstrumentModel.isEmpty())
        return std::nullopt;
    return heard;
}

void TLinkSupervisor::rememberDevice()
{
    // Read while the device is there: once it is gone, so is what names it.
    if (m_port)
        m_byIdPath = serialIdentity(platform().portDevice(m_port->Port())).byIdPath;
}

QHash<int, QString> TLinkSupervisor::presentPorts() const
{
    QHash<int, QString> present;
    for (int number = 1; number <= kMaxPortNumber; ++number) {
        const QString device = platform().portDevice(number);
        if (!device.isEmpty() && QFileInfo::exists(device))
            present.insert(number, canonicalDevice(device));
    }
    return present;
}

bool TLinkSupervisor::followMove()
{
    const TIdentity known = currentIdentity();
    if (!m_port || m_leftPort == 0 || known.InstrumentSerial == 0) {
        m_asks.clear();
        return false;
    }
    // The answers of the ports asked at earlier polls.
    for (auto it = m_asks.begin(); it != m_asks.end();) {
        const int number = it->first;
        switch (collectAsk(it->second, known)) {
        case Answer::Same:
            m_asks.clear(); // closed before the port is opened as the link's
            moveTo(number);
            return true;
        case Answer::Other:
            notIt(number, true);
            it = m_asks.erase(it);
            break;
        case Answer::Silent:
            notIt(number, false);
            it = m_asks.erase(it);
            break;
        case Answer::Waiting:
            ++it;
            break;
        }
    }
    QSet<int> asking;
    for (const auto &[number, ask] : m_asks)
        asking.insert(number);
    // A port where another instrument answered is asked again after 1, 2,
    // 4, then every 8 s; a silent one (the instrument may be starting) at
    // once, ten times, then every 8 s too.
    const auto now = std::chrono::steady_clock::now();
    QSet<int> notNow = asking;
    QHash<int, int> askedBefore;
    for (auto it = m_notIt.begin(); it != m_notIt.end(); ++it) {
        askedBefore.insert(it.key(), it->times);
        const std::chrono::milliseconds again =
            it->other ? kMovedPortAgain * (1 << std::min(it->times - 1, 3))
            : it->times <= kMovedPortSilentAsks ? std::chrono::milliseconds(0)
                                                : kMovedPortAgain * 8;
        if (now - it->at < again)
            notNow.insert(it.key());
    }
    // Its lasting name first: it names the device wherever it came back.
    const QString target = canonicalDevice(m_byIdPath);
    if (!target.isEmpty() && target != canonicalDevice(platform().portDevice(m_leftPort))) {
        int spare = 0;
        for (int number = 1; number <= kMaxPortNumber; ++number) {
            const QString device = platform().portDevice(number);
            if (device.isEmpty() && spare == 0)
                spare = number;
            if (number != m_leftPort && canonicalDevice(device) == target) {
                if (!asking.contains(number))
                    startAsk(number);
                return false;
            }
        }
        // No number names it (the ports were numbered at start): a free
        // number is lent to its lasting name, as to a path given at start.
        if (spare != 0 && lendNumber(spare, known))
            return true;
    }
    // Else the ports that appeared since it went, a few at a time.
    const int room = kMovedPortsPerPoll - int(m_asks.size());
    const QHash<int, QString> present = presentPorts();
    QSet<int> presentNow, seen;
    for (auto it = present.begin(); it != present.end(); ++it) {
        presentNow.insert(it.key());
        if (m_presentWhenLeft.value(it.key(), QStringLiteral("\n")) == it.value())
            seen.insert(it.key());
    }
    for (int number :
         movedPortCandidates(m_leftPort, seen, presentNow, room, askedBefore, notNow)) {
        if (!startAsk(number))
            notIt(number, false);
    }
    return false;
}

void TLinkSupervisor::notIt(int number, bool other)
{
    PortAsked &asked = m_notIt[number];
    ++asked.times;
    asked.other = other;
    asked.at = std::chrono::steady_clock::now();
}

bool TLinkSupervisor::startAsk(int number)
{
    PortAsk ask;
    ask.port = std::make_unique<TZRComPort>();
    TZRComPort &port = *ask.port;
    port.setShowErrors(false);
    port.setAllowEvents(false);
    port.setBaud(m_port->Baud());
    port.setEndOfResponse(m_port->EndOfResponse());
    port.setPort(number);
    if (!port.Open())
        return false;
    const QByteArray line = QByteArray(Cmd::Identify) + '?';
    port.Flush();
    if (!port.Write(line + "\r\n"))
        return false;
    LogSentElsewhere(QString::fromLatin1(line));
    ask.at = std::chrono::steady_clock::now();
    m_asks[number] = std::move(ask);
    return true;
}

TLinkSupervisor::Answer TLinkSupervisor::collectAsk(PortAsk &ask, const TIdentity &known)
{
    char buffer[512];
    for (qsizetype n; (n = ask.port->ReadRaw(buffer, sizeof buffer)) > 0 &&
                      ask.got.size() < kMaxKeptLate;)
        ask.got.append(buffer, n);
    const QByteArray asked = QByteArray(Cmd::Identify) + '?';
    // Whole lines only; an instrument that came back with its echo on
    // answers after the echo.
    qsizetype start = 0;
    for (qsizetype end; (end = ask.got.indexOf('\r', start)) >= 0; start = end + 1) {
        const QString line = trimControls(QString::fromLatin1(ask.got.mid(start, end - start)));
        if (line.isEmpty() || line == QLatin1String(asked))
            continue;
        LogReceivedElsewhere(line);
        return sameInstrument(known, parseIdnReply(line, TIdentity{})) ? Answer::Same
                                                                       : Answer::Other;
    }
    if (ask.port->CheckHangUp() || !ask.port->Opened())
        return Answer::Silent;
    return std::chrono::steady_clock::now() - ask.at >= kMovedPortWait ? Answer::Silent
                                                                        : Answer::Waiting;
}

bool TLinkSupervisor::lendNumber(int number, const TIdentity &known)
{
    int lentBefore = 0;
    for (int n = 1; n <= kMaxPortNumber && lentBefore == 0; ++n)
        if (!portGivenAsPath(n).isEmpty())
            lentBefore = n;
    const QString deviceBefore = portGivenAsPath(lentBefore);
    assignPortDevice(number, m_byIdPath);
    if (askPort(number, known) == Answer::Same) {
        moveTo(number);
        return true;
    }
    assignPortDevice(lentBefore, deviceBefore);
    return false;
}

TLinkSupervisor::Answer TLinkSupervisor::askPort(int number, const TIdentity &known)
{
    // A port of its own: the link's port stays on the number the
    // instrument left until the one asked is known to be it.
    TZRComPort asked;
    asked.setShowErrors(false);
    asked.setAllowEvents(false);
    asked.setBaud(m_port->Baud());
    asked.setEndOfResponse(m_port->EndOfResponse());
    asked.setResponseTime(quint32(kMovedPortResponse.count()));
    asked.setPort(number);
    if (!asked.Open())
        return Answer::Silent;
    const QByteArray line = QByteArray(Cmd::Identify) + '?';
    asked.Flush();
    if (!asked.Write(line + "\r\n"))
        return Answer::Silent;
    QString reply = trimControls(QString::fromLatin1(asked.Read()));
    // An instrument that came back with its echo on answers after the echo.
    if (reply == QLatin1String(line))
        reply = trimControls(QString::fromLatin1(asked.Read()));
    LogSentElsewhere(QString::fromLatin1(line));
    LogReceivedElsewhere(reply);
    const bool timedOut = asked.TimedOut();
    asked.Close();
    if (reply.isEmpty() && timedOut)
        return Answer::Silent;
    return sameInstrument(known, parseIdnReply(reply, TIdentity{})) ? Answer::Same : Answer::Other;
}

void TLinkSupervisor::moveTo(int number)
{
    const QString from = portName(m_leftPort);
    m_port->setPort(number);
    m_moveNote = movedNote(from, portName(number));
    m_leftPort = 0;
    m_presentWhenLeft.clear();
    m_notIt.clear();
    m_asks.clear();
    // Opened after a hang-up: reopened asks for the read-back.
    if (!m_port->Open())
        m_moveNote.clear();
    emit changed();
}
