// Start-up and read-back: the start-up path, the full read-back of every
// setting, Refresh, Restart App and Exit.
#include "panel/VTLK40_Main.h"
#include "widgets/TerminalList.h"

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "panel/AutoSizeLabel.h"
#include "panel/CheckListBox.h"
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

// A word reply selects its item; a word the table does not know keeps the
// cached index, and the list shows that.
void readToken(TokenSet set, const QString &reply, int &cache)
{
    if (const std::optional<int> index = tokenIndex(set, reply))
        cache = *index;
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
    m_sentSettings.clear();
    if (DemoMode) {
        SettingsImage.clear();
        SettingsImage.append(settingsImageDateLine());
        resetStatusLabels();
        setWindowTitle(kDemoCaption);
        InstrumentModel = QStringLiteral("K40");
        FirmwareVersion = QStringLiteral("1.0.0");
        FpgaVersion = QStringLiteral("1.25");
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
    SettingsImage.clear();
    SettingsImage.append(settingsImageDateLine());
    resetStatusLabels();

    const int port = ComPort ? ComPort->Port() : 0;
    const QString givenPath = portGivenAsPath(port);
    const QString caption = givenPath.isEmpty() ? instrumentCaption(currentIdentity(), port)
                                                : instrumentCaption(currentIdentity(), givenPath);
    setWindowTitle(caption);
    SettingsImage.append(settingsImageIdentityLines(caption, currentIdentity()));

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
// answered it usably; a failed one leaves both as they were and is counted, so
// the read-back can say that it is incomplete. The image line is written
// either way, from the cache.
void TMainForm::readBackSystemSettings()
{
    const auto image = [this](SystemCmd cmd, const auto &value) {
        SettingsImage.append(systemImageLine(cmd, value));
    };

    int resolution = QueryInt(header(SystemCmd::Resolution));
    if (readBackAnswered(ResolutionSel)) {
        const bool fourNs = resolution == 4;
        ResolutionStep = fourNs ? 4e-9 : 5e-9;
        ResolutionSel->setCurrentIndex(fourNs ? 0 : 1);
        PeriodAdj->setMinValue(fourNs ? kPeriodMin4ns : kPeriodMin5ns);
    } else {
        resolution = ResolutionStep == 4e-9 ? 4 : 5;
    }
    image(SystemCmd::Resolution, resolution);

    const int counterState = QueryInt(header(SystemCmd::PeriodCounterState));
    if (readBackAnswered(PeriodCounterEn)) {
        PeriodCounterEnabled = counterState;
        PeriodCounterEn->setChecked(PeriodCounterEnabled == 1);
        PeriodCounterEn->setEnabled(true);
    }
    image(SystemCmd::PeriodCounterState, PeriodCounterEnabled);

    const int counterAuto = QueryInt(header(SystemCmd::PeriodCounterAuto));
    if (readBackAnswered(PCAutoEn)) {
        PeriodCounterAuto = counterAuto;
        PCAutoEn->setChecked(PeriodCounterAuto == 1);
        PCAutoEn->setEnabled(true);
    }
    image(SystemCmd::PeriodCounterAuto, PeriodCounterAuto);

    const int toAverage = QueryInt(header(SystemCmd::PeriodsToAverage));
    if (readBackAnswered(PCountadj)) {
        showReadValue(PCountadj, toAverage);
        PeriodsToAverage = toAverage;
        PCountadj->setEnabled(true);
    }
    image(SystemCmd::PeriodsToAverage, PeriodsToAverage);

    const int shotState = QueryInt(header(SystemCmd::ShotCounterState));
    if (readBackAnswered(ShotCountEnbl)) {
        ShotCounterEnabled = shotState;
        ShotCountEnbl->setChecked(ShotCounterEnabled == 1);
    }
    image(SystemCmd::ShotCounterState, ShotCounterEnabled);

    const QString source = QueryResponse(header(SystemCmd::ShotCounterSource));
    if (readBackAnswered(ShotCountSel)) {
        readToken(TokenSet::CounterSource, source, ShotCountSource);
        ShotCountSel->setCurrentIndex(ShotCountSource);
        ShotCountSel->setEnabled(true);
    }
    image(SystemCmd::ShotCounterSource, source);

    const int syncAuto = QueryInt(header(SystemCmd::SyncUpdateAuto));
    if (readBackAnswered(SynchEnable)) {
        SyncUpdateAuto = syncAuto;
        SynchUpdatebtn->setEnabled(SyncUpdateAuto == 0);
        SynchEnable->setChecked(SyncUpdateAuto == 0);
    }
    image(SystemCmd::SyncUpdateAuto, SyncUpdateAuto);

    const int cycleCount = QueryInt(header(SystemCmd::CycleCount));
    if (readBackAnswered(CycleCountAdj)) {
        showReadValue(CycleCountAdj, cycleCount);
        DutyCycleCount = cycleCount;
    }
    image(SystemCmd::CycleCount, DutyCycleCount);

    SetResolution();
    SetRanges();

    const double period = QueryFloat(header(SystemCmd::Period));
    if (readBackAnswered(PeriodAdj)) {
        showReadValue(PeriodAdj, period);
        SystemPeriod = period;
    }
    image(SystemCmd::Period, SystemPeriod);

    const quint32 burst = QueryInt64(header(SystemCmd::BurstCount));
    if (readBackAnswered(SysBurstAdj)) {
        showReadValue(SysBurstAdj, burst);
        SystemBurstCount = burst;
    }
    image(SystemCmd::BurstCount, double(SystemBurstCount));

    const QString mode = QueryResponse(header(SystemCmd::Mode));
    if (readBackAnswered(SystemModeSel)) {
        readToken(TokenSet::SystemMode, mode, SystemMode);
        SystemModeSel->setCurrentIndex(SystemMode);
    }
    image(SystemCmd::Mode, mode);

    const quint32 dutyOn = QueryInt64(header(SystemCmd::DutyOnCount));
    if (readBackAnswered(SysDutyOnAdj)) {
        showReadValue(SysDutyOnAdj, dutyOn);
        SystemDutyOnCount = dutyOn;
    }
    image(SystemCmd::DutyOnCount, double(SystemDutyOnCount));

    const quint32 dutyOff = QueryInt64(header(SystemCmd::DutyOffCount));
    if (readBackAnswered(SysDutyOffAdj)) {
        showReadValue(SysDutyOffAdj, dutyOff);
        SystemDutyOffCount = dutyOff;
    }
    image(SystemCmd::DutyOffCount, double(SystemDutyOffCount));

    const QString extMode = QueryResponse(header(SystemCmd::ExtMode));
    const bool extModeAnswered = readBackAnswered(ExtModeSel);
    if (extModeAnswered)
        readToken(TokenSet::ExternalMode, extMode, ExtTriggerMode);
    // The designed list lacks "ReArm"; it is added once, by the first read-back.
    if (ExtModeSel->count() <= 3)
        ExtModeSel->addItem(QStringLiteral("ReArm"));
    if (extModeAnswered)
        ExtModeSel->setCurrentIndex(ExtTriggerMode);
    image(SystemCmd::ExtMode, extMode);

    const double level = QueryFloat(header(SystemCmd::ExtLevel));
    if (readBackAnswered(TrigThresholdAdj)) {
        showReadValue(TrigThresholdAdj, level);
        TriggerThreshold = level;
    }
    image(SystemCmd::ExtLevel, TriggerThreshold);

    const QString edge = QueryResponse(header(SystemCmd::ExtEdge));
    if (readBackAnswered(TriggerEdgeSel)) {
        readToken(TokenSet::TriggerEdge, edge, TriggerEdge);
        TriggerEdgeSel->setCurrentIndex(TriggerEdge);
    }
    image(SystemCmd::ExtEdge, edge);

    const QString polarity = QueryResponse(header(SystemCmd::ExtPolarity));
    if (readBackAnswered(GatePolaritySel)) {
        readToken(TokenSet::GatePolarity, polarity, GatePolarity);
        GatePolaritySel->setCurrentIndex(GatePolarity);
    }
    image(SystemCmd::ExtPolarity, polarity);

    const int autoStart = QueryInt(header(SystemCmd::AutoStart));
    if (readBackAnswered(AutoStartEnbl)) {
        AutoStart = autoStart;
        AutoStartEnbl->setChecked(AutoStart == 1);
    }
    image(SystemCmd::AutoStart, AutoStart);

    const QString clockIn = QueryResponse(header(SystemCmd::ClockInput));
    if (readBackAnswered(ClockInputAdj)) {
        readToken(TokenSet::ClockInput, clockIn, ClockInputIndex);
        ClockInputAdj->setCurrentIndex(ClockInputIndex);
    }
    image(SystemCmd::ClockInput, clockIn);

    const QString clockOut = QueryResponse(header(SystemCmd::ClockOutput));
    if (readBackAnswered(ClockOutputAdj)) {
        readToken(TokenSet::ClockOutput, clockOut, ClockOutputIndex);
        ClockOutputAdj->setCurrentIndex(ClockOutputIndex);
    }
    image(SystemCmd::ClockOutput, clockOut);
}

void TMainForm::readBackChannel(int n)
{
    const int failedBefore = m_readBackFailed;
    TChannelState &record = ChannelStates[n];
    const auto image = [this, n](ChannelCmd cmd, const auto &value) {
        SettingsImage.append(channelImageLine(n, cmd, value));
    };
    // A number read into the record and its editor.
    const auto number = [&](ChannelCmd cmd, auto &field, TPlusSpinEdit *editor) {
        const double value = std::is_integral_v<std::remove_reference_t<decltype(field)>>
                                 ? double(QueryInt(header(n, cmd)))
                                 : QueryFloat(header(n, cmd));
        if (readBackAnswered(editor)) {
            // The editor's handler stores what the editor shows; the record
            // keeps what the instrument holds.
            showReadValue(editor, value);
            field = static_cast<std::remove_reference_t<decltype(field)>>(value);
        }
        image(cmd, field);
    };
    // A word read into the record and its list (an unknown word keeps both).
    const auto word = [&](ChannelCmd cmd, TokenSet set, int &field, TSelectionList *list) {
        const QString reply = QueryResponse(header(n, cmd));
        if (readBackAnswered(list)) {
            readToken(set, reply, field);
            list->setCurrentIndex(field);
        }
        image(cmd, reply);
    };

    const int enable = QueryInt(header(n, ChannelCmd::Enable));
    if (readBackAnswered(ChEnablebox[n])) {
        record.EnableState = enable;
        ChEnablebox[n]->setChecked(record.EnableState == 1);
    }
    image(ChannelCmd::Enable, record.EnableState);

    number(ChannelCmd::Delay, record.Delay, ChDelayAdj[n]);
    number(ChannelCmd::Width, record.Width, ChWidthAdj[n]);
    number(ChannelCmd::Amplitude, record.Amplitude, ChAmplitudeAdj[n]);
    word(ChannelCmd::Mode, TokenSet::ChannelMode, record.Mode, ChModeSel[n]);
    number(ChannelCmd::BurstCount, record.BurstCount, ChBurstAdj[n]);
    number(ChannelCmd::DutyOnCount, record.DutyOnCount, ChDutyOnAdj[n]);
    number(ChannelCmd::DutyOffCount, record.DutyOffCount, ChDutyOffAdj[n]);

    trimSyncSourceList(n);
    const QString sync = QueryResponse(header(n, ChannelCmd::SyncSource));
    if (readBackAnswered(ChSyncSourceSel[n])) {
        // A reply that names no channel keeps the source the panel already has.
        if (const std::optional<int> source = findChannelNumber(sync))
            record.SyncSource = *source;
        ChSyncSourceSel[n]->setCurrentIndex(
            GetChannelIndex(itemTexts(*ChSyncSourceSel[n]), record.SyncSource));
    }
    image(ChannelCmd::SyncSource, sync);

    word(ChannelCmd::Polarity, TokenSet::ChannelPolarity, record.Polarity, ChPolaritySel[n]);
    number(ChannelCmd::WaitCount, record.WaitCount, ChWaitCountAdj[n]);
    word(ChannelCmd::GateMode, TokenSet::ChannelGateMode, record.GateMode, ChGateModeSel[n]);

    const int mux = QueryInt(header(n, ChannelCmd::Mux));
    if (readBackAnswered(MuxSelect[n])) {
        record.MuxMask = mux;
        for (int i = 0; i < kPanelChannels; ++i)
            MuxSelect[n]->setChecked(i, (record.MuxMask >> i) & 1);
    }
    image(ChannelCmd::Mux, record.MuxMask);

    setChannelRead(n, m_readBackFailed == failedBefore);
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
