// Run control and status polling: Run/Stop, the counters of the Options
// page, the fault label and the one-second poll.
#include "panel/VTLK40_Main.h"

#include "link/Communication.h"
#include "panel/AutoSizeLabel.h"
#include "panel/SelectionList.h"
#include "panel/StatusLogic.h"
#include "protocol/Channels.h"
#include "protocol/CommandSet.h"
#include "protocol/Identity.h"
#include "protocol/NumberText.h"
#include "state/InstrumentRecord.h"
#include "state/ChangeJournal.h"
#include "tools/CountersWindow.h"
#include "widgets/plussped.h"

#include <QCheckBox>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace
{
// The pulse picture rests on its last frame whenever the run state changes.
constexpr int kPulseRestFrame = 5;
constexpr int kOptionsPage = 1;
// The fault query exists from this firmware major version on.
constexpr int kErrorStatusFirmware = 2;
} // namespace

void TMainForm::RunStopbtnClick(QObject *)
{
    if (InstrumentRunning)
        SystemStop();
    else
        SystemStart();
}

void TMainForm::SystemStart()
{
    PulseMovie->start();
    PulseAnimate->show();
    RunStopbtn->setText(QStringLiteral("Stop"));
    QueuedCommandToPort(runSetting(true));
    InstrumentRunning = true;
    m_journal->runStateSent(true, {state::Source::Operator});
}

void TMainForm::SystemStop()
{
    InstrumentRunning = false;
    PulseMovie->stop();
    PulseAnimate->hide();
    RunStopbtn->setText(QStringLiteral("Run"));
    QueuedCommandToPort(runSetting(false));
    PulseMovie->jumpToFrame(kPulseRestFrame);
    m_journal->runStateSent(false, {state::Source::Operator});
}

void TMainForm::ShotCountEnblClick(QObject *)
{
    ShotCounterEnabled = ShotCountEnbl->isChecked() ? 1 : 0;
    QueuedCommandToPort(SystemSetting(SystemCmd::ShotCounterState, ShotCounterEnabled));
}

void TMainForm::ShotCountSelChange(QObject *)
{
    const int index = ShotCountSel->currentIndex();
    const QString line = SystemSetting(SystemCmd::ShotCounterSource, index);
    if (line.isEmpty()) // text typed that names no source
        return;
    ShotCountSource = index;
    QueuedCommandToPort(line);
}

void TMainForm::ClearShotCountClick(QObject *)
{
    QueuedCommandToPort(QString::fromLatin1(Cmd::ShotCountClear));
    // The count shown must be the one after the clear: send the queue now.
    ProcessTasks();
    showShotCountAfterQueue();
}

void TMainForm::showShotCountAfterQueue()
{
    // While a storage reset serves events the queue waits for it; read the
    // count only once the clear has gone out.
    if (CommandsPending()) {
        QTimer::singleShot(kTaskInterval, this, &TMainForm::showShotCountAfterQueue);
        return;
    }
    const quint32 count = QueryInt64(Cmd::ShotCount);
    if (LastReplyOutcome() != ReplyOutcome::Answered)
        return; // no count is shown that the instrument did not give
    ShotCount = count;
    ShotCountlbl->setText(shotCountText(ShotCount));
}

void TMainForm::PeriodCounterEnClick(QObject *)
{
    PeriodCounterEnabled = PeriodCounterEn->isChecked() ? 1 : 0;
    QueuedCommandToPort(SystemSetting(SystemCmd::PeriodCounterState, PeriodCounterEnabled));
}

void TMainForm::PCAutoEnClick(QObject *)
{
    PeriodCounterAuto = PCAutoEn->isChecked() ? 1 : 0;
    QueuedCommandToPort(SystemSetting(SystemCmd::PeriodCounterAuto, PeriodCounterAuto));
}

void TMainForm::PCountadjChange(QObject *)
{
    PeriodsToAverage = roundCount(PCountadj->value());
    QueuedCommandToPort(SystemSetting(SystemCmd::PeriodsToAverage, PeriodsToAverage));
}

void TMainForm::PCountClearClick(QObject *)
{
    QueuedCommandToPort(QString::fromLatin1(Cmd::PeriodCounterClear));
    PCountlbl->setText(QStringLiteral("P: ----"));
}

void TMainForm::SynchEnableClick(QObject *)
{
    // Checked means synchronous update: the instrument waits for "Update".
    const bool synchronous = SynchEnable->isChecked();
    SyncUpdateAuto = synchronous ? 0 : 1;
    QueuedCommandToPort(SystemSetting(SystemCmd::SyncUpdateAuto, SyncUpdateAuto));
    SynchUpdatebtn->setEnabled(synchronous);
}

void TMainForm::SynchUpdatebtnClick(QObject *)
{
    QueuedCommandToPort(QString::fromLatin1(Cmd::SyncUpdateNow));
}

void TMainForm::showRunState(bool running)
{
    InstrumentRunning = running;
    if (running) {
        PulseMovie->start();
        PulseAnimate->show();
        RunStopbtn->setText(QStringLiteral("Stop"));
    } else {
        PulseMovie->stop();
        PulseAnimate->hide();
        RunStopbtn->setText(QStringLiteral("Run"));
    }
    PulseMovie->jumpToFrame(kPulseRestFrame);
}

void TMainForm::StatusTimerTimer()
{
    if (DemoMode) {
        StatusTimer->stop();
        return;
    }
    // A silent or unplugged instrument is probed instead of polled.
    if (serveHeldLink())
        return;

    // Only replies that came are shown: a query that got none (the link is
    // held from then on) invents no run state, count or fault.
    const auto answered = [] { return LastReplyOutcome() == ReplyOutcome::Answered; };
    const bool running = QueryInt(Cmd::RunState) != 0;
    if (answered()) {
        m_record->runRead(running);
        m_journal->runStateRead(running);
        if (running != InstrumentRunning)
            showRunState(running);
    }

    // The counters' plot reads them on every page while it is shown.
    const bool plotted = countersPlotted();
    std::optional<quint32> countRead;
    std::optional<double> periodRead;
    if (SystemPageControl->currentIndex() == kOptionsPage || plotted) {
        if (ShotCounterEnabled == 1) {
            const quint32 count = QueryInt64(Cmd::ShotCount);
            if (answered()) {
                ShotCount = count;
                ShotCountlbl->setText(shotCountText(ShotCount));
                countRead = count;
            }
        }
        if (PeriodCounterEnabled == 1) {
            const double period = QueryFloat(Cmd::MeasuredPeriod);
            if (answered()) {
                MeasuredPeriod = period;
                PCountlbl->setText(periodText(MeasuredPeriod));
                // 0 is the counter's "no period measured yet", not a period.
                if (period > 0)
                    periodRead = period;
            }
        }
    }

    if (FaultCode > 0) {
        // Latched until the next read-back: blink, ask no more.
        ErrorLabel->setHidden(!ErrorLabel->isHidden());
    } else if (FirmwareMajor >= kErrorStatusFirmware) {
        const int fault = QueryInt(Cmd::ErrorStatus);
        FaultCode = answered() ? fault : 0;
        if (FaultCode > 0) {
            const QString text = faultText(FaultCode);
            if (!text.isEmpty())
                ErrorLabel->setText(text);
            ErrorLabel->show();
        }
    }
    if (plotted)
        CountersForm->addSample(countRead, periodRead, FaultCode);
}

void TMainForm::beginReadBackProgress()
{
    // The identification, the first of the exchanges, is behind us.
    constexpr int total =
        1 + int(kSystemReadBack.size()) + kPanelChannels * int(kChannelReadBack.size());
    m_readBackProgress.start(total, 1, TReadBackProgress::Clock::now());
}

void TMainForm::readBackProgressed()
{
    if (!m_readingBack || !m_readBackProgress.step(TReadBackProgress::Clock::now()))
        return;
    // Drawn now, between two exchanges: no event is served, so no input
    // reaches the panel and no other exchange can start.
    if (LinkStatusLabel)
        LinkStatusLabel->setText(m_readBackProgress.text());
    repaint();
}
