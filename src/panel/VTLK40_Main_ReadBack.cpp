// Start-up and read-back: the start-up path, the full read-back of every
// setting, Refresh, Restart App and Exit.
#include "panel/VTLK40_Main.h"

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "panel/AutoSizeLabel.h"
#include "panel/CheckListBox.h"
#include "panel/SelectionList.h"
#include "persistence/SettingsImage.h"
#include "platform/Platform.h"
#include "protocol/Channels.h"
#include "protocol/CommandSet.h"
#include "protocol/Discovery.h"
#include "protocol/Identity.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <optional>
#include <thread>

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
    const StartupDecision decision =
        ::ChooseStartupPath(*ComPort, [this] { ResponseList->clear(); });
    switch (decision.outcome) {
    case StartupOutcome::Exit:
        ExitApp();
        return false;
    case StartupOutcome::Restart:
        RestartApp();
        return false;
    case StartupOutcome::Proceed:
        break;
    }
    if (decision.path == StartupPath::Demo)
        StatusTimer->stop();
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
    SettingsImage.clear();
    SettingsImage.append(settingsImageDateLine());

    ErrorLabel->hide();
    FaultCode = 0;
    PCountlbl->setText(QStringLiteral("P: ----"));
    ShotCountlbl->setText(QStringLiteral("Count: ----"));
    SoftwareVersion = platform().fileVersion();

    StatusTimer->stop();
    if (DemoMode) {
        setWindowTitle(kDemoCaption);
        InstrumentModel = QStringLiteral("K40");
        FirmwareVersion = QStringLiteral("1.0.0");
        FpgaVersion = QStringLiteral("1.25");
        return;
    }
    SuppressCommands = true;

    ParseIDN();
    const QString caption = instrumentCaption(currentIdentity(), ComPort ? ComPort->Port() : 0);
    setWindowTitle(caption);
    SettingsImage.append(settingsImageIdentityLines(caption, currentIdentity()));

    ShotCounterEnabled = 0;
    PeriodCounterEnabled = 0;
    VTLBanner->show();
    ChannelCount = kPanelChannels;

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
    if (!m_terminated)
        StatusTimer->start();
}

void TMainForm::readBackSystemSettings()
{
    const auto image = [this](SystemCmd cmd, const auto &value) {
        SettingsImage.append(systemImageLine(cmd, value));
    };

    const int resolution = QueryInt(header(SystemCmd::Resolution));
    image(SystemCmd::Resolution, resolution);
    const bool fourNs = resolution == 4;
    ResolutionStep = fourNs ? 4e-9 : 5e-9;
    ResolutionSel->setCurrentIndex(fourNs ? 0 : 1);
    PeriodAdj->setMinValue(fourNs ? kPeriodMin4ns : kPeriodMin5ns);

    PeriodCounterEnabled = QueryInt(header(SystemCmd::PeriodCounterState));
    PeriodCounterEn->setChecked(PeriodCounterEnabled == 1);
    PeriodCounterEn->setEnabled(true);
    image(SystemCmd::PeriodCounterState, PeriodCounterEnabled);

    PeriodCounterAuto = QueryInt(header(SystemCmd::PeriodCounterAuto));
    PCAutoEn->setChecked(PeriodCounterAuto == 1);
    PCAutoEn->setEnabled(true);
    image(SystemCmd::PeriodCounterAuto, PeriodCounterAuto);

    PeriodsToAverage = QueryInt(header(SystemCmd::PeriodsToAverage));
    PCountadj->setValue(PeriodsToAverage);
    PCountadj->setEnabled(true);
    image(SystemCmd::PeriodsToAverage, PeriodsToAverage);

    ShotCounterEnabled = QueryInt(header(SystemCmd::ShotCounterState));
    ShotCountEnbl->setChecked(ShotCounterEnabled == 1);
    image(SystemCmd::ShotCounterState, ShotCounterEnabled);

    const QString source = QueryResponse(header(SystemCmd::ShotCounterSource));
    readToken(TokenSet::CounterSource, source, ShotCountSource);
    ShotCountSel->setCurrentIndex(ShotCountSource);
    ShotCountSel->setEnabled(true);
    image(SystemCmd::ShotCounterSource, source);

    SyncUpdateAuto = QueryInt(header(SystemCmd::SyncUpdateAuto));
    SynchUpdatebtn->setEnabled(SyncUpdateAuto == 0);
    SynchEnable->setChecked(SyncUpdateAuto == 0);
    image(SystemCmd::SyncUpdateAuto, SyncUpdateAuto);

    DutyCycleCount = QueryInt(header(SystemCmd::CycleCount));
    CycleCountAdj->setValue(DutyCycleCount);
    image(SystemCmd::CycleCount, DutyCycleCount);

    SetResolution();
    SetRanges();

    SystemPeriod = QueryFloat(header(SystemCmd::Period));
    PeriodAdj->setValue(SystemPeriod);
    image(SystemCmd::Period, SystemPeriod);

    SystemBurstCount = QueryInt64(header(SystemCmd::BurstCount));
    SysBurstAdj->setValue(double(SystemBurstCount));
    image(SystemCmd::BurstCount, double(SystemBurstCount));

    const QString mode = QueryResponse(header(SystemCmd::Mode));
    readToken(TokenSet::SystemMode, mode, SystemMode);
    SystemModeSel->setCurrentIndex(SystemMode);
    image(SystemCmd::Mode, mode);

    SystemDutyOnCount = QueryInt64(header(SystemCmd::DutyOnCount));
    SysDutyOnAdj->setValue(double(SystemDutyOnCount));
    image(SystemCmd::DutyOnCount, double(SystemDutyOnCount));

    SystemDutyOffCount = QueryInt64(header(SystemCmd::DutyOffCount));
    SysDutyOffAdj->setValue(double(SystemDutyOffCount));
    image(SystemCmd::DutyOffCount, double(SystemDutyOffCount));

    const QString extMode = QueryResponse(header(SystemCmd::ExtMode));
    readToken(TokenSet::ExternalMode, extMode, ExtTriggerMode);
    // The designed list lacks "ReArm"; it is added once, by the first read-back.
    if (ExtModeSel->count() <= 3)
        ExtModeSel->addItem(QStringLiteral("ReArm"));
    ExtModeSel->setCurrentIndex(ExtTriggerMode);
    image(SystemCmd::ExtMode, extMode);

    TriggerThreshold = QueryFloat(header(SystemCmd::ExtLevel));
    TrigThresholdAdj->setValue(TriggerThreshold);
    image(SystemCmd::ExtLevel, TriggerThreshold);

    const QString edge = QueryResponse(header(SystemCmd::ExtEdge));
    readToken(TokenSet::TriggerEdge, edge, TriggerEdge);
    TriggerEdgeSel->setCurrentIndex(TriggerEdge);
    image(SystemCmd::ExtEdge, edge);

    const QString polarity = QueryResponse(header(SystemCmd::ExtPolarity));
    readToken(TokenSet::GatePolarity, polarity, GatePolarity);
    GatePolaritySel->setCurrentIndex(GatePolarity);
    image(SystemCmd::ExtPolarity, polarity);

    AutoStart = QueryInt(header(SystemCmd::AutoStart));
    AutoStartEnbl->setChecked(AutoStart == 1);
    image(SystemCmd::AutoStart, AutoStart);

    const QString clockIn = QueryResponse(header(SystemCmd::ClockInput));
    readToken(TokenSet::ClockInput, clockIn, ClockInputIndex);
    ClockInputAdj->setCurrentIndex(ClockInputIndex);
    image(SystemCmd::ClockInput, clockIn);

    const QString clockOut = QueryResponse(header(SystemCmd::ClockOutput));
    readToken(TokenSet::ClockOutput, clockOut, ClockOutputIndex);
    ClockOutputAdj->setCurrentIndex(ClockOutputIndex);
    image(SystemCmd::ClockOutput, clockOut);
}

void TMainForm::readBackChannel(int n)
{
    TChannelState &record = ChannelStates[n];
    const auto image = [this, n](ChannelCmd cmd, const auto &value) {
        SettingsImage.append(channelImageLine(n, cmd, value));
    };

    record.EnableState = QueryInt(header(n, ChannelCmd::Enable));
    ChEnablebox[n]->setChecked(record.EnableState == 1);
    image(ChannelCmd::Enable, record.EnableState);

    record.Delay = QueryFloat(header(n, ChannelCmd::Delay));
    ChDelayAdj[n]->setValue(record.Delay);
    image(ChannelCmd::Delay, record.Delay);

    record.Width = QueryFloat(header(n, ChannelCmd::Width));
    ChWidthAdj[n]->setValue(record.Width);
    image(ChannelCmd::Width, record.Width);

    record.Amplitude = QueryFloat(header(n, ChannelCmd::Amplitude));
    ChAmplitudeAdj[n]->setValue(record.Amplitude);
    image(ChannelCmd::Amplitude, record.Amplitude);

    const QString mode = QueryResponse(header(n, ChannelCmd::Mode));
    readToken(TokenSet::ChannelMode, mode, record.Mode);
    ChModeSel[n]->setCurrentIndex(record.Mode);
    image(ChannelCmd::Mode, mode);

    record.BurstCount = QueryInt(header(n, ChannelCmd::BurstCount));
    ChBurstAdj[n]->setValue(record.BurstCount);
    image(ChannelCmd::BurstCount, record.BurstCount);

    record.DutyOnCount = QueryInt(header(n, ChannelCmd::DutyOnCount));
    ChDutyOnAdj[n]->setValue(record.DutyOnCount);
    image(ChannelCmd::DutyOnCount, record.DutyOnCount);

    record.DutyOffCount = QueryInt(header(n, ChannelCmd::DutyOffCount));
    ChDutyOffAdj[n]->setValue(record.DutyOffCount);
    image(ChannelCmd::DutyOffCount, record.DutyOffCount);

    trimSyncSourceList(n);
    const QString sync = QueryResponse(header(n, ChannelCmd::SyncSource));
    // A reply that names no channel keeps the source the panel already has.
    if (const std::optional<int> source = findChannelNumber(sync))
        record.SyncSource = *source;
    ChSyncSourceSel[n]->setCurrentIndex(
        GetChannelIndex(itemTexts(*ChSyncSourceSel[n]), record.SyncSource));
    image(ChannelCmd::SyncSource, sync);

    const QString polarity = QueryResponse(header(n, ChannelCmd::Polarity));
    readToken(TokenSet::ChannelPolarity, polarity, record.Polarity);
    ChPolaritySel[n]->setCurrentIndex(record.Polarity);
    image(ChannelCmd::Polarity, polarity);

    record.WaitCount = QueryInt(header(n, ChannelCmd::WaitCount));
    ChWaitCountAdj[n]->setValue(record.WaitCount);
    image(ChannelCmd::WaitCount, record.WaitCount);

    const QString gate = QueryResponse(header(n, ChannelCmd::GateMode));
    readToken(TokenSet::ChannelGateMode, gate, record.GateMode);
    ChGateModeSel[n]->setCurrentIndex(record.GateMode);
    image(ChannelCmd::GateMode, gate);

    record.MuxMask = QueryInt(header(n, ChannelCmd::Mux));
    for (int i = 0; i < kPanelChannels; ++i)
        MuxSelect[n]->setChecked(i, (record.MuxMask >> i) & 1);
    image(ChannelCmd::Mux, record.MuxMask);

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
    StatusTimer->stop();
    TaskTimer->stop();
    if (CommunicationPort() == ComPort)
        SetCommunicationPort(nullptr);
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
