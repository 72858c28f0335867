// The link to the instrument as the operator sees it: the status line fed by
// the link's supervisor, the read-back it asks for after every reconnect, and
// the marks on timing editors whose value has not been sent.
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
#include "protocol/LinkSupervisor.h"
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

// How long a notice (a refused or corrected value) replaces the link state.
constexpr std::chrono::milliseconds kNoticeTime = 5s;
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
        return escapedText(path) + QStringLiteral(" — ");
    return QStringLiteral("COM%1 · %2 — ").arg(port).arg(escapedText(deviceText(port)));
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

    m_supervisor = new TLinkSupervisor(this);
    m_supervisor->attach(ComPort);
    connect(m_supervisor, &TLinkSupervisor::changed, this, &TMainForm::updateLinkStatus);
    connect(m_supervisor, &TLinkSupervisor::readBackNeeded, this, &TMainForm::runDueReadBack);
    connect(m_supervisor, &TLinkSupervisor::notice, this, &TMainForm::showNotice);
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

const LinkState &TMainForm::linkState() const
{
    static const LinkState none;
    return m_supervisor ? m_supervisor->state() : none;
}

void TMainForm::updateLinkStatus()
{
    if (!LinkStatusLabel)
        return;
    updatePanelLock();
    const int port = ComPort ? ComPort->Port() : 0;
    const LinkState &link = linkState();
    const bool demo = link.condition() == LinkCondition::Demo;
    // Replies may go to the other program: said instead of "connected".
    const bool shared = !m_otherOpeners.isEmpty() && link.condition() == LinkCondition::Connected;
    const QString sharedText = QStringLiteral("%1 is also open in %2: replies may be lost")
                                   .arg(portName(port), m_otherOpeners);
    const QString state = (!m_notice.isEmpty() ? m_notice
                           : shared            ? sharedText
                                               : qs(link.text())) +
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
    if (link.holdsExchanges())
        tip += QLatin1Char('\n') +
               qs(noAnswerMessage(port, escapedText(deviceText(port)).toStdString()));
    // The names that stay when the plug order changes.
    const QString lasting = demo ? QString() : identityDetails(serialIdentity(deviceText(port)));
    if (!lasting.isEmpty())
        tip += QLatin1Char('\n') + lasting;
    LinkStatusLabel->setToolTip(tip);
    QPalette palette = LinkStatusLabel->palette();
    // A script socket open beyond the operator's reach is a standing warning.
    palette.setColor(QPalette::WindowText,
                     ((link.holdsExchanges() || shared) && m_notice.isEmpty()) || remoteExposed()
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

bool TMainForm::serveHeldLink()
{
    return m_supervisor && m_supervisor->serveHeld();
}

void TMainForm::runDueReadBack()
{
    // A read-back running now (the reconnect happened inside it) asks again
    // at its end.
    if (!m_supervisor || !m_supervisor->readBackDue() || m_readingBack || m_terminated)
        return;
    Initialize();
}

void TMainForm::endReadBack(ReadBackEnd end, bool reconnect, const std::string &replacedBy)
{
    m_supervisor->readBackEnded(end, m_readBackFailed, reconnect, replacedBy);
    if (end != ReadBackEnd::NoAnswer) {
        refreshPendingMarks(true);
        m_unsentEdits = 0;
        offerPanelSettings(end == ReadBackEnd::Complete);
    }
    updateLinkStatus();
    // A reconnect asks nobody; a read-back the operator (or the start) asked
    // for is answered plainly, unless another follows at once (the line
    // came back echoed and is being put right).
    if (end == ReadBackEnd::NoAnswer && !reconnect && ComPort &&
        linkState().condition() != LinkCondition::OtherInstrument && !m_supervisor->readBackDue()) {
        const int port = ComPort->Port();
        platform().showMessage(
            qs(noAnswerMessage(port, escapedText(deviceText(port)).toStdString())));
    }
    if (m_supervisor->readBackDue() && !m_terminated)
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
