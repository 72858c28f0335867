// Start-up and read-back: the start-up path, the full read-back of every
// setting, Refresh, Restart App and Exit.
#include "panel/VTLK40_Main.h"
#include "widgets/TerminalList.h"

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "panel/AutoSizeLabel.h"
#include "panel/CheckListBox.h"
#include "panel/ReadMark.h"
#include "panel/SelectionList.h"
#include "persistence/SettingsImage.h"
#include "platform/Platform.h"
#include "platform/PortMap.h"
#include "protocol/Channels.h"
#include "protocol/CommandSet.h"
#include "protocol/Discovery.h"
#include "protocol/Identity.h"
#include "protocol/LinkSupervisor.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <optional>
#include <thread>
#include <type_traits>

namespace
{

using namespace std::chrono_literals;

// The new copy must not find the port still held by this one.
constexpr auto kRestartPause = 500ms;

// Lower limits of the period for the two resolutions.
constexpr double kPeriodMin4ns = 5.2e-8;
constexpr double kPeriodMin5ns = 5e-8;

QByteArray header(SystemCmd cmd)
{
    return systemQueryHeader(cmd).toLatin1();
}

QByteArray header(int n, ChannelCmd cmd)
{
    return channelQueryHeader(n, cmd).toLatin1();
}

QStringList itemTexts(const TSelectionList &list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts.append(list.itemText(i));
    return texts;
}

} // namespace

bool TMainForm::ChooseStartupPath()
{
    // Ports that stay silent or hang up during the scan say nothing about the
    // link to the instrument found at its end.
    m_supervisor->setWatching(false);
    const StartupDecision decision =
        ::ChooseStartupPath(*ComPort, [this] { ResponseList->clear(); });
    m_supervisor->setWatching(true);
    switch (decision.outcome) {
    case StartupOutcome::Exit:
        m_endedWithoutInstrument = decision.noInstrument;
        ExitApp();
        return false;
    case StartupOutcome::Restart:
        RestartApp();
        return false;
    case StartupOutcome::Proceed:
        break;
    }
    if (decision.path == StartupPath::Demo) {
        StatusTimer->stop();
        m_supervisor->enterDemo();
    }
    checkOtherOpeners();
    return true;
}

void TMainForm::PrepareCommunicationLog()
{
    LoggingEnabled = false;
}

void TMainForm::ParseIDN()
{
    identifyInstrument();
}

void TMainForm::Initialize()
{
    StatusTimer->stop();
    if (DemoMode) {
        m_record->readBackStarted({settingsImageDateLine()});
        SettingsImage = m_record->image();
        resetStatusLabels();
        setWindowTitle(kDemoCaption);
        InstrumentModel = QStringLiteral("K40");
        FirmwareVersion = QStringLiteral("1.0.0");
        FpgaVersion = QStringLiteral("1.25");
        m_record->identityRead(currentIdentity());
        m_supervisor->enterDemo();
        return;
    }

    // A silent or unplugged instrument is probed first, and one that gives
    // no answer to its identification is not read at all: the controls keep
    // what they show instead of a panel of zeros.
    const bool reconnect = m_supervisor->holdsExchanges();
    if (!m_supervisor->prepareForReadBack()) {
        endReadBack(ReadBackEnd::NoAnswer, reconnect);
        if (!m_terminated)
            StatusTimer->start();
        return;
    }
    const QScopedValueRollback readingBack(m_readingBack, true);
    updatePanelLock();
    m_readBackFailed = 0;
    // What the panel held before the instrument went away, to offer back.
    if (reconnect)
        keepPanelSettings();
    SuppressCommands = true;

    const TIdentity knownIdentity = currentIdentity();
    m_supervisor->setIdentifying(true);
    ParseIDN();
    m_supervisor->setIdentifying(false);
    // A garbled or echoed identification is no answer: nothing it says is read.
    const bool identified = LastReplyOutcome() == ReplyOutcome::Answered;
    const IdentityMatch match =
        matchIdentity(knownIdentity.InstrumentModel.toStdString(), knownIdentity.InstrumentSerial,
                      InstrumentModel.toStdString(), InstrumentSerial);
    if (!identified || match == IdentityMatch::OtherModel) {
        // The probe compares with the identity found before. Another model
        // is not read, polled or sent anything: only probed.
        if (identified)
            m_supervisor->otherInstrument(InstrumentModel);
        setCurrentIdentity(knownIdentity);
        SuppressCommands = false;
        m_readingBack = false;
        endReadBack(ReadBackEnd::NoAnswer, reconnect);
        if (!m_terminated)
            StatusTimer->start();
        return;
    }
    const std::string replacedBy =
        match == IdentityMatch::OtherSerial
            ? otherSerialNote(InstrumentModel.toStdString(), InstrumentSerial,
                              ComPort ? ComPort->Port() : 0)
            : std::string();
    m_record->identityRead(currentIdentity());
    resetStatusLabels();

    const int port = ComPort ? ComPort->Port() : 0;
    const QString givenPath = portGivenAsPath(port);
    const QString caption = givenPath.isEmpty() ? instrumentCaption(currentIdentity(), port)
                                                : instrumentCaption(currentIdentity(), givenPath);
    setWindowTitle(caption);
    m_record->readBackStarted(QStringList{settingsImageDateLine()} +
                              settingsImageIdentityLines(caption, currentIdentity()));

    ShotCounterEnabled = 0;
    PeriodCounterEnabled = 0;
    VTLBanner->show();
    ChannelCount = kPanelChannels;

    beginReadBackProgress();
    readBackSystemSettings();
    for (int n = 1; n <= ChannelCount && !m_terminated; ++n)
        readBackChannel(n);

    SetResolution();
    SetRanges();
    SuppressCommands = false;

    PeriodAdj->setEnabled(true);
    ChPageControl->setCurrentIndex(0);
    SystemPageControl->setCurrentIndex(0);
    // After SuppressCommands is cleared: a setting these raise must reach the
    // instrument (the period counter switched off with the external input).
    SystemModesEnable();
    TriggerModesEnable();
    SettingsImage = m_record->image();
    cachedStateChanged();
    m_readingBack = false;
    endReadBack(m_readBackFailed == 0 ? ReadBackEnd::Complete : ReadBackEnd::Incomplete, reconnect,
                replacedBy);
    if (!m_terminated)
        StatusTimer->start();
}

void TMainForm::resetStatusLabels()
{
    ErrorLabel->hide();
    FaultCode = 0;
    PCountlbl->setText(QStringLiteral("P: ----"));
    ShotCountlbl->setText(QStringLiteral("Count: ----"));
    SoftwareVersion = platform().fileVersion();
}

// Each query below changes its cache and its control only when the instrument
// answered it usably: a number for a number, a word its table knows for a
// word. Any other reply leaves both as they were, marks the control not read
// and is counted, so the read-back can say that it is incomplete; the record
// keeps no value for it, and the settings image no line.
bool TMainForm::settingReply(state::SettingKey key, bool usable, const QString &imageText)
{
    readBackProgressed();
    usable = usable && LastReplyOutcome() == ReplyOutcome::Answered;
    if (usable) {
        m_record->read(key, imageText);
        // Also a value beyond the control's range: the caller shows it anew.
        if (TReadMark *mark = m_readMarks.value(controlOf(key)))
            mark->clear();
    } else {
        ++m_readBackFailed;
        m_record->readFailed(key);
    }
    // Its marks are shown by the caller once the control holds the value:
    // shown before, a pending mark would come and go for every value read.
    return usable;
}

namespace
{

// The reply to a setting's query, asked as its query kind: a number, or the
// word as received.
struct SettingReply {
    double number = 0;
    QString word;
    QString imageText;
};

SettingReply askSetting(const QByteArray &header, const CommandInfo &info)
{
    SettingReply reply;
    switch (info.query) {
    case QueryKind::Int:
        reply.number = QueryInt(header);
        break;
    case QueryKind::Int64:
        reply.number = QueryInt64(header);
        break;
    case QueryKind::Float:
        reply.number = QueryFloat(header);
        break;
    case QueryKind::Response:
        reply.word = QueryResponse(header);
        break;
    case QueryKind::None:
        break;
    }
    reply.imageText = info.image == ImageForm::ReplyText
                          ? reply.word
                          : formatImageValue(info.image, reply.number);
    return reply;
}

} // namespace

void TMainForm::readSystemSetting(SystemCmd cmd)
{
    const state::SettingKey key = state::SettingKey::of(cmd);
    const CommandInfo &info = commandInfo(cmd);
    const SettingReply reply = askSetting(header(cmd), info);
    const auto item = [&] { return tokenIndex(info.tokens, reply.word); };
    const auto answered = [&](bool usable = true) {
        return settingReply(key, usable, reply.imageText);
    };
    const double number = reply.number;
    switch (cmd) {
    case SystemCmd::Resolution:
        if (answered(number == 4 || number == 5)) {
            const bool fourNs = number == 4;
            ResolutionStep = fourNs ? 4e-9 : 5e-9;
            ResolutionSel->showIndex(fourNs ? 0 : 1);
            PeriodAdj->setMinValue(fourNs ? kPeriodMin4ns : kPeriodMin5ns);
        }
        break;
    case SystemCmd::PeriodCounterState:
        if (answered()) {
            PeriodCounterEnabled = int(number);
            PeriodCounterEn->setChecked(PeriodCounterEnabled == 1);
            PeriodCounterEn->setEnabled(true);
        }
        break;
    case SystemCmd::PeriodCounterAuto:
        if (answered()) {
            PeriodCounterAuto = int(number);
            PCAutoEn->setChecked(PeriodCounterAuto == 1);
            PCAutoEn->setEnabled(true);
        }
        break;
    case SystemCmd::PeriodsToAverage:
        if (answered()) {
            showReadValue(PCountadj, number);
            PeriodsToAverage = int(number);
            PCountadj->setEnabled(true);
        }
        break;
    case SystemCmd::ShotCounterState:
        if (answered()) {
            ShotCounterEnabled = int(number);
            ShotCountEnbl->setChecked(ShotCounterEnabled == 1);
        }
        break;
    case SystemCmd::ShotCounterSource:
        if (const auto index = item(); answered(index.has_value())) {
            ShotCountSource = *index;
            ShotCountSel->showIndex(ShotCountSource);
            ShotCountSel->setEnabled(true);
        }
        break;
    case SystemCmd::SyncUpdateAuto:
        if (answered()) {
            SyncUpdateAuto = int(number);
            SynchUpdatebtn->setEnabled(SyncUpdateAuto == 0);
            SynchEnable->setChecked(SyncUpdateAuto == 0);
        }
        break;
    case SystemCmd::CycleCount:
        if (answered()) {
            showReadValue(CycleCountAdj, number);
            DutyCycleCount = qint32(number);
        }
        break;
    case SystemCmd::Period:
        if (answered()) {
            // Stored first: the editor's change then finds nothing pending.
            SystemPeriod = number;
            showReadValue(PeriodAdj, number);
            SystemPeriod = number;
        }
        break;
    case SystemCmd::BurstCount:
        if (answered()) {
            showReadValue(SysBurstAdj, number);
            SystemBurstCount = quint32(number);
        }
        break;
    case SystemCmd::Mode:
        if (const auto index = item(); answered(index.has_value())) {
            SystemMode = *index;
            SystemModeSel->showIndex(SystemMode);
        }
        break;
    case SystemCmd::DutyOnCount:
        if (answered()) {
            showReadValue(SysDutyOnAdj, number);
            SystemDutyOnCount = quint32(number);
        }
        break;
    case SystemCmd::DutyOffCount:
        if (answered()) {
            showReadValue(SysDutyOffAdj, number);
            SystemDutyOffCount = quint32(number);
        }
        break;
    case SystemCmd::ExtMode: {
        const auto index = item();
        const bool known = answered(index.has_value());
        // The designed list lacks "ReArm"; it is added once, by the first read-back.
        if (ExtModeSel->count() <= 3)
            ExtModeSel->addItem(QStringLiteral("ReArm"));
        if (known) {
            ExtTriggerMode = *index;
            ExtModeSel->showIndex(ExtTriggerMode);
        }
        break;
    }
    case SystemCmd::ExtLevel:
        if (answered()) {
            showReadValue(TrigThresholdAdj, number);
            TriggerThreshold = number;
        }
        break;
    case SystemCmd::ExtEdge:
        if (const auto index = item(); answered(index.has_value())) {
            TriggerEdge = *index;
            TriggerEdgeSel->showIndex(TriggerEdge);
        }
        break;
    case SystemCmd::ExtPolarity:
        if (const auto index = item(); answered(index.has_value())) {
            GatePolarity = *index;
            GatePolaritySel->showIndex(GatePolarity);
        }
        break;
    case SystemCmd::AutoStart:
        if (answered()) {
            AutoStart = int(number);
            AutoStartEnbl->setChecked(AutoStart == 1);
        }
        break;
    case SystemCmd::ClockInput:
        if (const auto index = item(); answered(index.has_value())) {
            ClockInputIndex = *index;
            ClockInputAdj->showIndex(ClockInputIndex);
        }
        break;
    case SystemCmd::ClockOutput:
        if (const auto index = item(); answered(index.has_value())) {
            ClockOutputIndex = *index;
            ClockOutputAdj->showIndex(ClockOutputIndex);
        }
        break;
    }
    showSettingState(key);
}

void TMainForm::readBackSystemSettings()
{
    for (SystemCmd cmd : kSystemReadBack) {
        // The period's limits follow the resolution and the counts read before it.
        if (cmd == SystemCmd::Period) {
            SetResolution();
            SetRanges();
        }
        readSystemSetting(cmd);
    }
}

void TMainForm::readChannelSetting(int n, ChannelCmd cmd)
{
    const state::SettingKey key = state::SettingKey::of(n, cmd);
    const CommandInfo &info = commandInfo(cmd);
    TChannelState &record = ChannelStates[n];
    if (cmd == ChannelCmd::SyncSource)
        trimSyncSourceList(n);
    const SettingReply reply = askSetting(header(n, cmd), info);
    const auto answered = [&](bool usable = true) {
        return settingReply(key, usable, reply.imageText);
    };
    // A number read into the record and its editor: the editor's handler
    // stores what the editor shows; the record keeps what the instrument holds.
    const auto number = [&](auto &field, TPlusSpinEdit *editor) {
        if (answered()) {
            // Stored before the editor shows it too, so that the editor's
            // change finds nothing pending (a mark shown and hidden again).
            const auto held = static_cast<std::remove_reference_t<decltype(field)>>(reply.number);
            field = held;
            showReadValue(editor, reply.number);
            field = held;
        }
    };
    // A word read into the record and its list; one the table does not know
    // is not read.
    const auto word = [&](int &field, TSelectionList *list) {
        const std::optional<int> index = tokenIndex(info.tokens, reply.word);
        if (answered(index.has_value())) {
            field = *index;
            list->showIndex(field);
        }
    };
    switch (cmd) {
    case ChannelCmd::Enable:
        if (answered()) {
            record.EnableState = int(reply.number);
            ChEnablebox[n]->setChecked(record.EnableState == 1);
        }
        break;
    case ChannelCmd::Delay:
        number(record.Delay, ChDelayAdj[n]);
        break;
    case ChannelCmd::Width:
        number(record.Width, ChWidthAdj[n]);
        break;
    case ChannelCmd::Amplitude:
        number(record.Amplitude, ChAmplitudeAdj[n]);
        break;
    case ChannelCmd::Mode:
        word(record.Mode, ChModeSel[n]);
        break;
    case ChannelCmd::BurstCount:
        number(record.BurstCount, ChBurstAdj[n]);
        break;
    case ChannelCmd::DutyOnCount:
        number(record.DutyOnCount, ChDutyOnAdj[n]);
        break;
    case ChannelCmd::DutyOffCount:
        number(record.DutyOffCount, ChDutyOffAdj[n]);
        break;
    case ChannelCmd::SyncSource: {
        // A reply that names no channel is not read.
        const std::optional<int> source = findChannelNumber(reply.word);
        if (answered(source.has_value())) {
            record.SyncSource = *source;
            ChSyncSourceSel[n]->showIndex(
                GetChannelIndex(itemTexts(*ChSyncSourceSel[n]), record.SyncSource));
        }
        break;
    }
    case ChannelCmd::Polarity:
        word(record.Polarity, ChPolaritySel[n]);
        break;
    case ChannelCmd::WaitCount:
        number(record.WaitCount, ChWaitCountAdj[n]);
        break;
    case ChannelCmd::GateMode:
        word(record.GateMode, ChGateModeSel[n]);
        break;
    case ChannelCmd::Mux:
        if (answered()) {
            record.MuxMask = int(reply.number);
            for (int i = 0; i < kPanelChannels; ++i)
                MuxSelect[n]->setChecked(i, (record.MuxMask >> i) & 1);
        }
        break;
    }
    showSettingState(key);
}

void TMainForm::readBackChannel(int n)
{
    for (ChannelCmd cmd : kChannelReadBack)
        readChannelSetting(n, cmd);
    ChModesEnable(n);
}

void TMainForm::trimSyncSourceList(int n)
{
    TSelectionList *list = ChSyncSourceSel[n];
    if (list->count() <= ChannelCount)
        return;
    QStringList captions{GetChSyncName(0)};
    for (int c = 1; c <= ChannelCount; ++c)
        if (c != n)
            captions.append(GetChSyncName(c));
    list->clear();
    list->addItems(captions);
}

void TMainForm::Up1Click(QObject *)
{
    Initialize();
    // Asked for and not done: say why, and that it follows by itself.
    if (linkState().holdsExchanges() && !m_terminated)
        platform().showMessage(heldRefreshMessage());
}

void TMainForm::R1Click(QObject *)
{
    RestartApp();
}

void TMainForm::Exit1Click(QObject *)
{
    ExitApp();
}

void TMainForm::ComPortTimeout(QObject *)
{
    CommunicationsLost();
}

void TMainForm::releaseComPort()
{
    m_terminated = true;
    if (m_supervisor)
        m_supervisor->attach(nullptr); // asks nothing more
    stopRemote(); // a restarted copy listens on the same port
    StatusTimer->stop();
    TaskTimer->stop();
    if (CommunicationPort() == ComPort) {
        SetCommunicationPort(nullptr);
        SetExchangesHeld(false);
    }
    if (!ComPort)
        return;
    ComPort->Close();
    // Destroyed later: this may run inside one of the port's own reads.
    ComPort->disconnect(this);
    ComPort->deleteLater();
    ComPort = nullptr;
}

void TMainForm::RestartApp()
{
    releaseComPort();
    std::this_thread::sleep_for(kRestartPause);
    if (!platform().restartSelf())
        platform().showMessage(QStringLiteral("The program could not be started again."));
    endEventLoop();
}

void TMainForm::ExitApp()
{
    releaseComPort();
    endEventLoop();
}

void TMainForm::endEventLoop()
{
    hide();
    // Before the event loop runs (start-up) the program entry sees
    // applicationTerminated() and never shows the window; asking a loop that
    // does not run yet to end would only make the next one return at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}
