// The link to the instrument as the operator sees it: the status line fed by
// the port's own events, the probe that finds a silent instrument again, the
// read-back that follows every reconnect, and the marks on timing editors
// whose value has not been sent.
#include "panel/VTLK40_Main.h"

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "panel/EditNotice.h"
#include "panel/PendingMark.h"
#include "panel/ReadMark.h"
#include "platform/Platform.h"
#include "platform/PortMap.h"
#include "platform/SerialDevices.h"
#include "protocol/Channels.h"
#include "protocol/CommandSet.h"
#include "protocol/Identity.h"
#include "widgets/PanelFont.h"
#include "widgets/plussped.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTime>
#include <QTimer>

#include <cmath>
#include <optional>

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
// How long a notice (a refused or corrected value) replaces the link state.
constexpr std::chrono::milliseconds kNoticeTime = 5s;
// How long "reconnected — settings read back" stands before "connected".
constexpr std::chrono::milliseconds kReconnectedTime = 5s;
// While another program has the port open, how often to look whether it still does.
constexpr std::chrono::milliseconds kOpenersRecheck = 5s;
// Two timing values differ when they are at least half a nanosecond apart.
constexpr double kSameTime = 0.5e-9;

// Place of the status line: the free part of the bottom strip, right of the
// "Advanced Terminal Entry" check box (195, 575, 149 × 17).
constexpr int kStatusLeft = 350;
constexpr int kStatusTop = 575;
constexpr int kStatusHeight = 17;
constexpr int kStatusRightMargin = 2;
constexpr int kStatusFontPx = 11;
// A notice too long for the line is set smaller, down to this, rather than cut.
constexpr int kNoticeMinFontPx = 8;

const QColor kHeldColour{176, 0, 0};

TimeOfDay now()
{
    const QTime t = QTime::currentTime();
    return TimeOfDay::of(t.hour(), t.minute(), t.second());
}

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// The device behind COMn as the operator knows it: the target of a link (a
// by-id name or a port folder entry) rather than the link.
QString deviceText(int port)
{
    const QString device = platform().portDevice(port);
    const QFileInfo info(device);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            return target;
    }
    return device.isEmpty() ? QStringLiteral("no device") : device;
}

// "COM5 · /dev/ttyACM0 — ", or a device given as a path by that path alone.
QString portWhere(int port)
{
    const QString path = portGivenAsPath(port);
    if (!path.isEmpty())
        return path + QStringLiteral(" — ");
    return QStringLiteral("COM%1 · %2 — ").arg(port).arg(deviceText(port));
}

// How an identification heard on the link compares with the instrument
// found before.
IdentityMatch matchHeard(const TIdentity &heard)
{
    const TIdentity known = currentIdentity();
    return matchIdentity(known.InstrumentModel.toStdString(), known.InstrumentSerial,
                         heard.InstrumentModel.toStdString(), heard.InstrumentSerial);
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

// The setting a timing editor shows.
state::SettingKey timingKey(const TMainForm &form, const TPlusSpinEdit *editor)
{
    for (int n = 1; n <= kPanelChannels; ++n) {
        if (editor == form.ChDelayAdj[n])
            return state::SettingKey::of(n, ChannelCmd::Delay);
        if (editor == form.ChWidthAdj[n])
            return state::SettingKey::of(n, ChannelCmd::Width);
    }
    return state::SettingKey::of(SystemCmd::Period);
}

} // namespace

void TMainForm::bindLinkState()
{
    LinkStatusLabel = new QLabel(Client);
    LinkStatusLabel->setObjectName(QStringLiteral("LinkStatusLabel"));
    LinkStatusLabel->setFont(panelFont(kStatusFontPx));
    LinkStatusLabel->setGeometry(kStatusLeft, kStatusTop,
                                 kClientWidth - kStatusLeft - kStatusRightMargin, kStatusHeight);
    LinkStatusLabel->setTextFormat(Qt::PlainText);

    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(kNoticeTime);
    connect(m_noticeTimer, &QTimer::timeout, this, [this] {
        m_notice.clear();
        updateLinkStatus();
    });

    connect(ComPort, &TZRComPort::replyReceived, this, [this] { onLinkEvent(LinkEvent::Reply); });
    connect(ComPort, &TZRComPort::timedOut, this, [this] { onLinkEvent(LinkEvent::Timeout); });
    connect(ComPort, &TZRComPort::hungUp, this, [this] { onLinkEvent(LinkEvent::HangUp); });
    connect(ComPort, &TZRComPort::reopened, this, [this] { onLinkEvent(LinkEvent::Reopened); });
    connect(ComPort, &TZRComPort::reopened, this, &TMainForm::checkOtherOpeners);
    m_openersTimer = new QTimer(this);
    m_openersTimer->setInterval(kOpenersRecheck);
    connect(m_openersTimer, &QTimer::timeout, this, &TMainForm::checkOtherOpeners);

    // Connected after the editors' own handlers, so the mark sees the value
    // they accepted or put back.
    // By name: the control arrays are filled later, by FormCreate.
    m_timingEditors.append(PeriodAdj);
    for (int n = 1; n <= kPanelChannels; ++n)
        for (const char *kind : {"ChDelayAdj%1", "ChWidthAdj%1"})
            m_timingEditors.append(
                Client->findChild<TPlusSpinEdit *>(QString::fromLatin1(kind).arg(n)));
    for (TPlusSpinEdit *editor : std::as_const(m_timingEditors)) {
        if (!editor)
            continue;
        m_pendingMarks.insert(editor, new TPendingMark(editor));
        connect(editor, &TPlusSpinEdit::OnChange, this,
                [this](TPlusSpinEdit *sender) { updatePendingMark(sender); });
        connect(editor, &TPlusSpinEdit::OnKeyPress, this,
                [this](TPlusSpinEdit *sender, QChar &key) {
                    noticeLimit(sender, key);
                    updatePendingMark(sender);
                });
    }
    bindReconnect();
    updateLinkStatus();
}

void TMainForm::onLinkEvent(LinkEvent event)
{
    if (!m_watchLink)
        return;
    if (event == LinkEvent::Reply && m_link.condition() == LinkCondition::Connected)
        return; // the common case: nothing changes
    const bool wasHeld = m_link.holdsExchanges();
    const LinkAction action = m_link.onEvent(event, now());
    if (!wasHeld && m_link.condition() == LinkCondition::NotAnswering) {
        // The exchange that timed out is still owed a reply.
        m_unanswered = 1;
        m_lastHeard = std::chrono::steady_clock::now();
    }
    // The port opened again for the identification of a read-back: that
    // read-back is the one the reconnect needs.
    if (action == LinkAction::ReadBack && !(m_readingBack && m_identifying)) {
        // Nothing may reach the instrument before it has been read back.
        m_readBackDue = true;
        QTimer::singleShot(0, this, &TMainForm::runDueReadBack);
    }
    SetExchangesHeld(m_link.holdsExchanges() || m_readBackDue);
    updateLinkStatus();
}

void TMainForm::updateLinkStatus()
{
    if (!LinkStatusLabel)
        return;
    updatePanelLock();
    const int port = ComPort ? ComPort->Port() : 0;
    const bool demo = m_link.condition() == LinkCondition::Demo;
    // Replies may go to the other program: said instead of "connected".
    const bool shared = !m_otherOpeners.isEmpty() && m_link.condition() == LinkCondition::Connected;
    const QString sharedText = QStringLiteral("%1 is also open in %2: replies may be lost")
                                   .arg(portName(port), m_otherOpeners);
    const QString state =
        (!m_notice.isEmpty() ? m_notice : shared ? sharedText : qs(m_link.text())) +
        remoteStatusSegment();
    // The state is read whole: a notice's end is the outcome ("— set 4000 s"),
    // a held link's the script socket ("· remote: port 5025, 2 clients").
    int fontPx = kStatusFontPx;
    while (fontPx > kNoticeMinFontPx &&
           QFontMetrics(panelFont(fontPx)).horizontalAdvance(state) > LinkStatusLabel->width())
        --fontPx;
    if (LinkStatusLabel->font().pixelSize() != fontPx)
        LinkStatusLabel->setFont(panelFont(fontPx));
    // A notice stands alone: it is read once, the port stays in the tooltip.
    const QString where = demo || !m_notice.isEmpty() || shared ? QString() : portWhere(port);
    // The state is what matters: the device gives way when the line is short.
    const QFontMetrics metrics(LinkStatusLabel->font());
    const int room = LinkStatusLabel->width() - metrics.horizontalAdvance(state);
    const QString shownWhere = where.isEmpty() || room <= metrics.horizontalAdvance(where)
                                   ? metrics.elidedText(where, Qt::ElideMiddle, std::max(room, 0))
                                   : where;
    LinkStatusLabel->setText(shownWhere + state);
    QString tip = (demo ? QString() : portWhere(port)) + state;
    if (m_link.holdsExchanges())
        tip += QLatin1Char('\n') + qs(noAnswerMessage(port, deviceText(port).toStdString()));
    // The names that stay when the plug order changes.
    const QString lasting = demo ? QString() : identityDetails(serialIdentity(deviceText(port)));
    if (!lasting.isEmpty())
        tip += QLatin1Char('\n') + lasting;
    LinkStatusLabel->setToolTip(tip);
    QPalette palette = LinkStatusLabel->palette();
    palette.setColor(QPalette::WindowText, (m_link.holdsExchanges() || shared) && m_notice.isEmpty()
                                               ? kHeldColour
                                               : Client->palette().color(QPalette::WindowText));
    LinkStatusLabel->setPalette(palette);
}

void TMainForm::checkOtherOpeners()
{
    const bool open = ComPort && ComPort->Opened() && !DemoMode;
    const QString openers = open ? otherOpeners(platform().portDevice(ComPort->Port())) : QString();
    if (m_openersTimer) {
        if (openers.isEmpty())
            m_openersTimer->stop();
        else if (!m_openersTimer->isActive())
            m_openersTimer->start();
    }
    if (openers == m_otherOpeners)
        return;
    m_otherOpeners = openers;
    updateLinkStatus();
}

void TMainForm::showNotice(const QString &text)
{
    m_notice = text;
    if (m_noticeTimer)
        m_noticeTimer->start();
    updateLinkStatus();
}

bool TMainForm::probeLink()
{
    if (!ComPort)
        return false;
    ComPort->CheckHangUp();
    if (!ComPort->Opened() && !ComPort->Open())
        return false;
    // Opened again after a hang-up: the read-back now due identifies it.
    if (m_readBackDue)
        return true;
    // A slow instrument answers after the probe gave up: its late replies
    // are counted against the questions still out, and once every one is
    // answered an identification among them is the probe's answer. Asking
    // again before that would pair the next question with an old reply.
    const auto at = std::chrono::steady_clock::now();
    QByteArray late;
    DrainUntilQuiet(kDrainQuiet, kDrainLimit, &late);
    if (!late.isEmpty())
        m_lastHeard = at;
    m_unanswered = std::max<int>(0, m_unanswered - int(late.count('\r')));
    if (m_unanswered == 0) {
        if (const std::optional<TIdentity> heard = lastIdentityIn(late)) {
            settleThenConfirm(*heard);
            return false;
        }
    }
    // A question left unanswered for a response time is not answered any
    // more (an instrument switched off and on has forgotten it).
    const auto forgetAfter =
        std::chrono::milliseconds(ComPort->ResponseTime()) * kForgetAfterResponseTimes;
    if (m_unanswered > 0 && at - m_lastHeard < forgetAfter)
        return false;
    m_unanswered = 0;

    const quint32 responseTime = ComPort->ResponseTime();
    ComPort->setResponseTime(quint32(kProbeResponse.count()));
    SetExchangesHeld(false);
    ++m_unanswered;
    m_lastHeard = std::chrono::steady_clock::now();
    const QString reply = QueryResponse(Cmd::Identify);
    const bool answered = LastReplyOutcome() == ReplyOutcome::Answered;
    if (ComPort)
        ComPort->setResponseTime(responseTime);
    SetExchangesHeld(m_link.holdsExchanges() || m_readBackDue);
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

void TMainForm::settleThenConfirm(const TIdentity &heard)
{
    // An instrument that stalled answers every question it was asked, one
    // after another: the line must stay quiet a moment, or the next question
    // would be paired with one of those answers.
    if (m_settling)
        return;
    m_settling = true;
    QTimer::singleShot(kSettle, this, [this, heard] {
        m_settling = false;
        if (!m_link.holdsExchanges() || m_readBackDue || m_terminated || !ComPort ||
            !ComPort->Opened())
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

bool TMainForm::identityHeard(const TIdentity &heard)
{
    switch (matchHeard(heard)) {
    case IdentityMatch::Same:
    case IdentityMatch::OtherSerial: // read back, and said so then
        onLinkEvent(LinkEvent::Confirmed);
        return true;
    case IdentityMatch::OtherModel:
        if (m_link.condition() != LinkCondition::OtherInstrument) {
            m_link.otherInstrument(heard.InstrumentModel.toStdString(),
                                   ComPort ? ComPort->Port() : 0);
            updateLinkStatus();
        }
        return false;
    case IdentityMatch::None:
        break;
    }
    return false;
}

bool TMainForm::prepareLinkForReadBack()
{
    if (ComPort)
        ComPort->CheckHangUp();
    if (m_link.condition() == LinkCondition::Unplugged && ComPort && !ComPort->Opened())
        ComPort->Open(); // raises reopened when the device is back
    if (m_link.condition() == LinkCondition::NotAnswering)
        probeLink();
    if (m_link.holdsExchanges())
        return false;
    // This read-back is the one the reconnect asked for.
    m_readBackDue = false;
    SetExchangesHeld(false);
    return true;
}

bool TMainForm::serveHeldLink()
{
    if (m_readBackDue) {
        runDueReadBack();
        return true;
    }
    if (!m_link.holdsExchanges())
        return false;
    if (m_link.condition() == LinkCondition::Unplugged) {
        if (ComPort && !ComPort->Opened())
            ComPort->Open();
    } else {
        probeLink();
    }
    if (m_readBackDue)
        runDueReadBack();
    return true;
}

void TMainForm::runDueReadBack()
{
    // A read-back running now (the reconnect happened inside it) asks again
    // at its end.
    if (!m_readBackDue || m_readingBack || m_terminated)
        return;
    Initialize();
}

void TMainForm::endReadBack(ReadBackEnd end, bool reconnect, const std::string &replacedBy)
{
    m_link.readBackEnded(end, m_readBackFailed, reconnect, replacedBy);
    if (end == ReadBackEnd::NoAnswer && m_link.condition() == LinkCondition::Connected) {
        // Nothing came back, not even a timeout (the port does not open).
        m_link.onEvent(LinkEvent::Timeout, now());
    }
    SetExchangesHeld(m_link.holdsExchanges() || m_readBackDue);
    if (end != ReadBackEnd::NoAnswer) {
        refreshPendingMarks(true);
        m_unsentEdits = 0;
        offerPanelSettings(end == ReadBackEnd::Complete);
    }
    if (reconnect && end == ReadBackEnd::Complete)
        QTimer::singleShot(kReconnectedTime, this, [this] {
            m_link.reconnectNoted();
            updateLinkStatus();
        });
    updateLinkStatus();
    // A reconnect asks nobody; a read-back the operator (or the start) asked
    // for is answered plainly.
    if (end == ReadBackEnd::NoAnswer && !reconnect && ComPort &&
        m_link.condition() != LinkCondition::OtherInstrument) {
        const int port = ComPort->Port();
        platform().showMessage(qs(noAnswerMessage(port, deviceText(port).toStdString())));
    }
    if (m_readBackDue && !m_terminated)
        QTimer::singleShot(0, this, &TMainForm::runDueReadBack);
}

double *TMainForm::storedTiming(const TPlusSpinEdit *editor)
{
    if (editor == PeriodAdj)
        return &SystemPeriod;
    for (int n = 1; n <= kPanelChannels; ++n) {
        if (editor == ChDelayAdj[n])
            return &ChannelStates[n].Delay;
        if (editor == ChWidthAdj[n])
            return &ChannelStates[n].Width;
    }
    return nullptr;
}

void TMainForm::noticeLimit(const TPlusSpinEdit *editor, QChar key)
{
    // Raised before the editor enters the digit, which it then limits
    // silently: say so when the typed value lies beyond a limit.
    double typed = 0;
    if (!editor->isEnabled() || !editor->editorEnabled() ||
        !typedValue(editor->text(), editor->focusIndex(), key, typed))
        return;
    const ValueUnit unit = editor->valueUnit().value_or(ValueUnit::Seconds);
    if (typed > editor->maxValue())
        showNotice(limitNotice(typed, editor->maxValue(), unit));
    else if (typed < editor->minValue())
        showNotice(limitNotice(typed, editor->minValue(), unit));
}

bool TMainForm::editPending(const TPlusSpinEdit *editor) const
{
    // Only the timing editors take an edit before sending it.
    return m_pendingMarks.contains(editor) && m_record->entry(timingKey(*this, editor)).editing;
}

void TMainForm::updatePendingMark(TPlusSpinEdit *editor)
{
    TPendingMark *mark = m_pendingMarks.value(editor);
    const double *stored = storedTiming(editor);
    if (!mark || !stored)
        return;
    const state::SettingKey key = timingKey(*this, editor);
    // A value not read is hatched as such; it was not the operator's either.
    bool pending = false;
    if (const TReadMark *unread = m_readMarks.value(editor); !unread || !unread->marked()) {
        const bool same = std::fabs(editor->value() - *stored) < kSameTime;
        // Until a value was read back or sent there is nothing to differ from.
        if (same)
            m_record->accepted(key);
        pending = !same && m_record->hasValue(key);
    }
    m_record->setEditing(key, pending);
    mark->setPending(pending);
}

void TMainForm::refreshPendingMarks(bool trackAll)
{
    for (TPlusSpinEdit *editor : std::as_const(m_timingEditors)) {
        if (!editor)
            continue;
        if (trackAll)
            m_record->accepted(timingKey(*this, editor));
        updatePendingMark(editor);
    }
}
