// The link held, and back: while the instrument cannot take an edit the panel
// takes none (the reason over the banner); controls whose value is not the
// instrument's are hatched; and when the instrument comes back holding other
// settings, the panel's own are offered back.
#include "panel/VTLK40_Main.h"

#include "state/ChangeJournal.h"
#include "widgets/TerminalList.h"

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "panel/PanelLock.h"
#include "panel/ReadMark.h"
#include "panel/SettingsDiffBar.h"
#include "panel/Timing.h"
#include "persistence/SettingsDiff.h"
#include "platform/Platform.h"
#include "platform/PortMap.h"
#include "protocol/Channels.h"
#include "protocol/CommandSet.h"
#include "protocol/LinkSupervisor.h"
#include "widgets/PanelFont.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>

namespace
{

// Over the banner's lettering, clear of the fault label (237, 40) and of the
// pulse picture and the Run button on the right.
const QRect kOverBanner{2, 2, 448, 37};
constexpr int kNoteFontPx = 11;
const QColor kLockText{176, 0, 0};
const QColor kLockBackground{255, 236, 236};
// These two are positions handed to resolutionAt(), whose item is the value that goes into the
// command; they are not step lengths.
constexpr int kResolution4ns = 0;
constexpr int kResolution5ns = 1;

// Puts the count before the wording that fits it: 1 takes `one`, and other counts, 0 included,
// take `many`.
QString plural(int count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

// Builds the lock label, the lock that writes on it and the bar offering settings back, all
// children of Client. Until this has run m_panelLock is null, which panelLocked() and
// updatePanelLock() allow for; keepPanelSettings() and offerPanelSettings() use SettingsDiffBar
// without such a test, so they must come after it.
void TMainForm::bindReconnect()
{
    LinkLockLabel = new QLabel(Client);
    LinkLockLabel->setObjectName(QStringLiteral("LinkLockLabel"));
    LinkLockLabel->setGeometry(kOverBanner);
    LinkLockLabel->setFont(panelFont(kNoteFontPx));
    LinkLockLabel->setTextFormat(Qt::PlainText);
    LinkLockLabel->setWordWrap(true);
    LinkLockLabel->setMargin(3);
    LinkLockLabel->setAutoFillBackground(true);
    QPalette palette = LinkLockLabel->palette();
    palette.setColor(QPalette::WindowText, kLockText);
    palette.setColor(QPalette::Window, kLockBackground);
    LinkLockLabel->setPalette(palette);

    // The lock covers Client and shows its reason on the label. Controls that must stay usable
    // during a hold have to be named to it as readable, as the two below are.
    m_panelLock = new TPanelLock(Client, LinkLockLabel);
    // Reading stays: the replies, and showing or hiding the terminal.
    m_panelLock->addReadable(ResponseList);
    m_panelLock->addReadable(AdvTermEnCheck);
    // An edit tried while locked gives the same notice as a refused send; the returned bool has no
    // use here.
    m_panelLock->onRefused = [this] { refusedWhileHeld(); };

    // Shares the label's rectangle over the banner, so lock reason and offer take the same place
    // on the panel.
    SettingsDiffBar = new TSettingsDiffBar(Client);
    SettingsDiffBar->setGeometry(kOverBanner);
    SettingsDiffBar->setFont(panelFont(kNoteFontPx));
    connect(SettingsDiffBar, &TSettingsDiffBar::sendBackChosen, this, [this] {
        // Sent only to the instrument they were read from, or where the
        // operator said so knowing which one answers.
        if (refusedWhileHeld())
            return;
        // Asked only after the hold check above, since identifying is itself an exchange with the
        // instrument. No answer, or a No to the question, returns before clearKept(), so the kept
        // settings survive and can still be sent later.
        const std::optional<TIdentity> heard = identifyBeforeSending();
        if (!heard ||
            !confirmInstrumentFor(m_keptIdentity, *heard, QStringLiteral("the panel's settings")))
            return;
        // The lines are copied out before the record drops them, because the restore below still
        // needs them. Source::SendBack marks them as the panel's own settings going back, not as
        // fresh operator edits.
        const QStringList lines = m_record->kept();
        m_record->clearKept();
        restoreSettingsLines(lines, state::Source::SendBack);
    });
    // Keeping the instrument's values sends nothing: only the kept lines are dropped, and with
    // none left offerPanelSettings() returns at once.
    connect(SettingsDiffBar, &TSettingsDiffBar::keepChosen, this,
            [this] { m_record->clearKept(); });
}

bool TMainForm::panelLocked() const
{
    return m_panelLock && m_panelLock->locked();
}

// Works out the lock afresh from the supervisor and m_readingBack, so it can be called at any time
// and repeatedly. It has to be called again after either changes: readOneSetting() does so once
// its rollback has put m_readingBack back, otherwise the panel would stay locked.
void TMainForm::updatePanelLock()
{
    if (!m_panelLock || !m_supervisor)
        return;
    // A read-back due or running is the instrument's turn too: an edit made
    // then would be dropped by it, or overwritten.
    if (m_supervisor->holdsExchanges() || m_readingBack)
        m_panelLock->lock(lockReason());
    else
        m_panelLock->unlock();
}

// Composes the label's text from two parts: why the panel is held, by link condition, and then
// either the number of unsent edits or the note on what the shown values are.
QString TMainForm::lockReason() const
{
    QString reason;
    switch (linkState().condition()) {
    case LinkCondition::NotAnswering:
        reason = QStringLiteral("Instrument not answering — the panel takes no edits until it "
                                "answers and is read back.");
        break;
    case LinkCondition::Unplugged:
        reason = QStringLiteral("Instrument unplugged — the panel takes no edits until it is "
                                "back and read back.");
        break;
    case LinkCondition::OtherInstrument:
        reason = QStringLiteral("Another instrument on the port — the panel takes no edits "
                                "until the one found at start is back.");
        break;
    case LinkCondition::Connected:
    case LinkCondition::Demo:
        // Reached with the link up, when the lock comes from a read-back due or running and not
        // from a lost instrument.
        reason = QStringLiteral("Reading the instrument's settings back — the panel takes no "
                                "edits until they are read.");
        break;
    }
    // With one unsent edit this ends "1 edit made as it went away was not sent."; with three, "3
    // edits made as it went away were not sent." The closing note on shown values is then left
    // out, as the edited controls may show something never sent.
    if (m_unsentEdits > 0)
        return reason + QLatin1Char(' ') +
               plural(m_unsentEdits, "edit made as it went away was",
                      "edits made as it went away were") +
               QStringLiteral(" not sent.");
    return reason + QStringLiteral(" Values shown are the last sent or read.");
}

// Explains why a refresh cannot be done now. An empty string means the link condition gives no
// reason against it, so callers must test for empty before showing it.
QString TMainForm::heldRefreshMessage() const
{
    switch (linkState().condition()) {
    case LinkCondition::NotAnswering:
        return QStringLiteral("The instrument is not answering. Its settings are read back as "
                              "soon as it answers.");
    case LinkCondition::Unplugged:
        return QStringLiteral("The instrument is unplugged. Its settings are read back as soon "
                              "as it is plugged in again.");
    case LinkCondition::OtherInstrument:
        return QStringLiteral("Not read back: %1. The settings are read back as soon as the "
                              "instrument found at start answers again.")
            .arg(QString::fromStdString(linkState().text()));
    case LinkCondition::Connected:
    case LinkCondition::Demo:
        break;
    }
    return {};
}

// Tests the same two conditions as updatePanelLock() and, when either holds, shows a notice and
// returns true; the caller must then send nothing. It uses m_supervisor without a null test, so
// the supervisor must exist by then.
bool TMainForm::refusedWhileHeld()
{
    if (!m_supervisor->holdsExchanges() && !m_readingBack)
        return false;
    const LinkState &link = linkState();
    // Stays as the reason when the link is connected or in demo, where only a read-back can be in
    // the way.
    QString why = QStringLiteral("the instrument is being read back");
    if (link.condition() == LinkCondition::NotAnswering)
        why = QStringLiteral("the instrument is not answering");
    else if (link.condition() == LinkCondition::Unplugged)
        why = QStringLiteral("the instrument is unplugged");
    else if (link.condition() == LinkCondition::OtherInstrument)
        why = QStringLiteral("another instrument is on the port");
    showNotice(QStringLiteral("Nothing sent: %1").arg(why));
    return true;
}

// Takes a line that was dropped instead of written, and brings the count, the Run button, the
// setting's mark and the lock text into line with that.
void TMainForm::noteUnsent(const QString &line)
{
    ++m_unsentEdits;
    // The button shows what the instrument was last told or seen doing.
    // (What it shows: the last Run or Stop written, else what the poll saw.)
    if (line == runSetting(true) || line == runSetting(false)) {
        showRunState(m_record->run().shown());
        m_journal->runStateNotSent();
    }
    // A setting's control shows what was never sent: hatched until the
    // read-back that follows the reconnect shows the instrument's value.
    // (A terminal's or script's line never showed its value: nothing to mark.)
    if (const std::optional<state::SettingKey> setting =
            state::settingOfHeader(QStringView(line).left(line.indexOf(u' ')));
        setting && m_record->entry(*setting).state == state::State::Pending) {
        // The record changes first, because showSettingState() picks the mark from the entry's
        // state.
        m_record->notSent(*setting);
        showSettingState(*setting);
    }
    // Needed even when already locked: the reason carries the count raised above.
    updatePanelLock();
}

// Writes the panel's cached values as command lines, in the order of the read-back tables, system
// settings first and then each channel. It sends nothing. keepPanelSettings() stores the result
// and offerPanelSettings() compares a later one against it, so both sides are built alike.
QStringList TMainForm::panelSettingsLines() const
{
    QStringList lines;
    for (SystemCmd cmd : kSystemReadBack) {
        double value = 0;
        switch (cmd) {
        case SystemCmd::Resolution:
            // Only a step equal to 5e-9 gives the 5 ns entry; any other value is written as the 4
            // ns one.
            value = resolutionAt(ResolutionStep == 5e-9 ? kResolution5ns : kResolution4ns).item;
            break;
        case SystemCmd::PeriodCounterState:
            value = PeriodCounterEnabled;
            break;
        case SystemCmd::PeriodCounterAuto:
            value = PeriodCounterAuto;
            break;
        case SystemCmd::PeriodsToAverage:
            value = PeriodsToAverage;
            break;
        case SystemCmd::ShotCounterState:
            value = ShotCounterEnabled;
            break;
        case SystemCmd::ShotCounterSource:
            value = ShotCountSource;
            break;
        case SystemCmd::SyncUpdateAuto:
            value = SyncUpdateAuto;
            break;
        case SystemCmd::CycleCount:
            value = DutyCycleCount;
            break;
        case SystemCmd::Period:
            value = SystemPeriod;
            break;
        case SystemCmd::BurstCount:
            value = SystemBurstCount;
            break;
        case SystemCmd::Mode:
            value = SystemMode;
            break;
        case SystemCmd::DutyOnCount:
            value = SystemDutyOnCount;
            break;
        case SystemCmd::DutyOffCount:
            value = SystemDutyOffCount;
            break;
        case SystemCmd::ExtMode:
            value = ExtTriggerMode;
            break;
        case SystemCmd::ExtLevel:
            value = TriggerThreshold;
            break;
        case SystemCmd::ExtEdge:
            value = TriggerEdge;
            break;
        case SystemCmd::ExtPolarity:
            value = GatePolarity;
            break;
        case SystemCmd::AutoStart:
            value = AutoStart;
            break;
        case SystemCmd::ClockInput:
            value = ClockInputIndex;
            break;
        case SystemCmd::ClockOutput:
            value = ClockOutputIndex;
            break;
        }
        // A command that yields no text is left out, so the list can be shorter than the table.
        const QString line = SystemSetting(cmd, value);
        if (!line.isEmpty())
            lines.append(line);
    }
    // Channels count from 1 here, in ChannelStates as in the command text.
    for (int n = 1; n <= kPanelChannels; ++n) {
        const TChannelState &c = ChannelStates[n];
        for (ChannelCmd cmd : kChannelReadBack) {
            double value = 0;
            switch (cmd) {
            case ChannelCmd::Enable:
                value = c.EnableState;
                break;
            case ChannelCmd::Delay:
                value = c.Delay;
                break;
            case ChannelCmd::Width:
                value = c.Width;
                break;
            case ChannelCmd::Amplitude:
                value = c.Amplitude;
                break;
            case ChannelCmd::Mode:
                value = c.Mode;
                break;
            case ChannelCmd::BurstCount:
                value = c.BurstCount;
                break;
            case ChannelCmd::DutyOnCount:
                value = c.DutyOnCount;
                break;
            case ChannelCmd::DutyOffCount:
                value = c.DutyOffCount;
                break;
            case ChannelCmd::SyncSource:
                value = c.SyncSource;
                break;
            case ChannelCmd::Polarity:
                value = c.Polarity;
                break;
            case ChannelCmd::WaitCount:
                value = c.WaitCount;
                break;
            case ChannelCmd::GateMode:
                value = c.GateMode;
                break;
            case ChannelCmd::Mux:
                value = c.MuxMask;
                break;
            }
            const QString line = ChannelSetting(n, cmd, value);
            if (!line.isEmpty())
                lines.append(line);
        }
    }
    return lines;
}

void TMainForm::keepPanelSettings()
{
    // Only settings that were all read (and sent since) are the operator's;
    // an earlier keep not yet answered stays.
    if (linkState().lastReadBackComplete() && ChannelCount == kPanelChannels &&
        !SettingsDiffBar->isVisible()) {
        m_record->keep(panelSettingsLines());
        // Stored together with the lines: confirmInstrumentFor() later compares the answering
        // instrument with this identity before they are sent back.
        m_keptIdentity = currentIdentity();
    }
}

// Compares the kept lines with the caches, so it must run after a read-back has filled them. An
// incomplete read-back leaves the kept lines alone, to be compared after a later one.
void TMainForm::offerPanelSettings(bool complete)
{
    if (m_record->kept().isEmpty() || !complete)
        return;
    const QList<SettingDifference> differences =
        settingsDifferences(m_record->kept(), panelSettingsLines());
    // The instrument came back with the same settings: nothing to choose, so the kept lines go and
    // an offer still showing is taken down.
    if (differences.isEmpty()) {
        m_record->clearKept();
        SettingsDiffBar->withdraw();
        return;
    }
    SettingsDiffBar->offer(differences);
}

// Makes a control's mark on first need and reuses it after that; a null control gives null. Code
// that only wants to clear a mark looks in m_readMarks directly and so creates none.
TReadMark *TMainForm::readMarkFor(QWidget *control)
{
    TReadMark *mark = m_readMarks.value(control);
    if (!mark && control) {
        mark = new TReadMark(control);
        m_readMarks.insert(control, mark);
    }
    return mark;
}

// The range test uses the value read, not what the editor holds afterwards, since the editor may
// not be able to hold it.
void TMainForm::showReadValue(TPlusSpinEdit *editor, double value)
{
    editor->setValue(value);
    if (value <= editor->maxValue() && value >= editor->minValue())
        return;
    // The editor cannot show it: the instrument's value is written over it.
    QLocale c = QLocale::c();
    c.setNumberOptions({}); // groups of digits, as the editors show them
    const bool whole = editor->decimals() == 0;
    // With no decimals, 1200000 is written "1,200,000"; otherwise up to 12 significant digits are
    // used, so 0.0000025 becomes "2.5e-06". The limits in the hint are formatted the same way, to
    // compare at a glance.
    const QString held = whole ? c.toString(qint64(value)) : QString::number(value, 'g', 12);
    readMarkFor(editor)->markBeyond(
        held, QStringLiteral("The instrument holds %1; this control can show only %2 to %3.")
                  .arg(held,
                       whole ? c.toString(qint64(editor->minValue()))
                             : QString::number(editor->minValue(), 'g', 12),
                       whole ? c.toString(qint64(editor->maxValue()))
                             : QString::number(editor->maxValue(), 'g', 12)));
}

// Asks the instrument who it is right before a send instead of relying on the identity known so
// far. An empty result has already been reported to the operator, so the caller only has to stop.
std::optional<TIdentity> TMainForm::identifyBeforeSending()
{
    // Without an instrument there is nobody to ask.
    if (DemoMode)
        return currentIdentity();
    if (std::optional<TIdentity> heard = m_supervisor->identifyNow())
        return heard;
    platform().showMessage(
        QStringLiteral("Nothing sent: the instrument on %1 did not say who it is.")
            .arg(ComPort ? portName(ComPort->Port()) : QStringLiteral("the port")));
    return std::nullopt;
}

// Returns true when `what` may be sent to the instrument that answered: at once if it is the one
// the settings came from, otherwise only if the operator agrees.
bool TMainForm::confirmInstrumentFor(const TIdentity &readFrom, const TIdentity &heard,
                                     const QString &what)
{
    // Nothing to compare with: whatever answers is the instrument.
    if (DemoMode || readFrom.InstrumentModel.isEmpty() || sameInstrument(readFrom, heard))
        return true;
    const QString question =
        QStringLiteral("The instrument on %1 is a %2, not the %3 that %4 were read from. Send "
                       "them to it anyway?")
            .arg(ComPort ? portName(ComPort->Port()) : QStringLiteral("the port"),
                 instrumentName(heard), instrumentName(readFrom), what);
    // Only an explicit Yes sends; any other result counts as a refusal.
    return platform().messageDlg(question, MsgKind::Warning, {MsgButton::No, MsgButton::Yes}) ==
           MsgButton::Yes;
}
