#pragma once

#include "link/LinkState.h"
#include "panel/CommandQueue.h"
#include "panel/ControlArray.h"
#include "panel/ReadBackProgress.h"
#include "panel/TerminalText.h"
#include "persistence/PanelMemory.h"
#include "protocol/Identity.h"
#include "state/InstrumentRecord.h"
#include "state/UndoHistory.h"

#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QAction;
class QJsonObject;
class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QMovie;
class QPlainTextEdit;
class TTerminalList;
class QPushButton;
class QTabWidget;
class QTimer;
class QWidget;
class TAutoSizeLabel;
class TLinkSupervisor;
class TCheckListBox;
class TPanelLock;
class TPendingMark;
class TReadMark;
class TRemoteServer;
class TSettingsDiffBar;
class TResponseListSink;
class TPlusSpinEdit;
class TSelectionList;
class TZRComPort;
class TTimingDiagramWindow;
class TChangeJournalWindow;
class TCountersWindow;
namespace state
{
class ChangeJournal;
}
struct TimingSettings;

/// Whether creating the main window runs the start-up sequence (start-up
/// path, port, read-back, status timer) or only builds the window.
enum class TStartup { Full, WindowOnly };

/**
 * The main window: the whole front panel of the instrument.
 *
 * Every control is a public member named as the control (its objectName is
 * the same name). Per-channel controls are reached through the control arrays
 * (ChDelayAdj[n], n = 1..6). Handlers take the control that raised the event
 * as Sender; per-channel handlers find the channel from the last character of
 * its objectName.
 *
 * Events, as the handlers rely on them: a spin editor raises its change
 * handler on every change of value, also from code; a check box its click
 * handler on every change of state, also from code; a selection list only on
 * the operator's pick or edit; a check list only on the operator's click.
 *
 * The code is split by concern over several files VTLK40_Main_*.cpp.
 */
class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    /// Client width of the panel; the window is never resized horizontally.
    static constexpr int kClientWidth = 620;
    /// Designed client height, terminal group included.
    static constexpr int kClientHeight = 716;
    /// Outer heights with the command terminal hidden and shown.
    static constexpr int kOuterHeight = 645;
    static constexpr int kOuterHeightTerminal = 765;
    /// Outer width asked for.
    static constexpr int kOuterWidth = 628;
    static constexpr std::chrono::milliseconds kTaskInterval{5};
    static constexpr std::chrono::milliseconds kStatusInterval{1000};

    /// Builds the window; with TStartup::Full also runs the start-up sequence
    /// (FormCreate). startupCompleted() tells whether the window may be shown.
    explicit TMainForm(TStartup startup = TStartup::Full, QWidget *parent = nullptr);
    ~TMainForm() override;

    /// False when the start-up path ended or restarted the program.
    bool startupCompleted() const { return m_startupCompleted; }
    /// When the start-up ended the program: true when it ended because no
    /// instrument was found and the operator answered No.
    bool endedWithoutInstrument() const { return m_endedWithoutInstrument; }

    /// Sets the window's outer height (645 or 765) keeping the client width.
    /// Where the window manager reports its frame, the frame is taken into
    /// account; elsewhere (offscreen, not yet shown) a usual frame is assumed.
    void SetOuterHeight(int outerHeight);
    /// Outer height last asked for with SetOuterHeight.
    int outerHeightWanted() const { return m_outerHeight; }

    // ------------------------------------------------------------------
    // Controls (owned by the window)
    // ------------------------------------------------------------------
    QWidget *Client = nullptr; ///< the client area; positions are relative to it

    // Top band and frame
    QLabel *VTLBanner = nullptr;
    TAutoSizeLabel *ErrorLabel = nullptr;
    QLabel *PulseAnimate = nullptr;
    QMovie *PulseMovie = nullptr; ///< the animation shown by PulseAnimate
    QPushButton *RunStopbtn = nullptr;
    QTabWidget *SystemPageControl = nullptr;
    QWidget *SystemPage = nullptr;
    QWidget *PlusPage = nullptr;
    QGroupBox *ChannelGrp = nullptr;
    QTabWidget *ChPageControl = nullptr;
    QWidget *TabChA = nullptr;
    QWidget *TabChB = nullptr;
    QWidget *TabChC = nullptr;
    QWidget *TabChD = nullptr;
    QWidget *TabChE = nullptr;
    QWidget *TabChF = nullptr;
    QCheckBox *AdvTermEnCheck = nullptr;
    QGroupBox *TerminalBoxgrp = nullptr;
    TSelectionList *SendEdit = nullptr;
    QPushButton *SendBtn = nullptr;
    TTerminalList *ResponseList = nullptr;

    // System page
    QGroupBox *PulseModeGrp = nullptr;
    TSelectionList *SystemModeSel = nullptr;
    QGroupBox *SystemResolutiongrp = nullptr;
    TSelectionList *ResolutionSel = nullptr;
    QCheckBox *AutoStartEnbl = nullptr;
    QGroupBox *PeriodGrp = nullptr;
    TPlusSpinEdit *PeriodAdj = nullptr;
    QGroupBox *BurstCountGrp = nullptr;
    TPlusSpinEdit *SysBurstAdj = nullptr;
    QGroupBox *DutyCycleGrp = nullptr;
    QGroupBox *OnCountGrp = nullptr;
    TPlusSpinEdit *SysDutyOnAdj = nullptr;
    QGroupBox *OffCountGrp = nullptr;
    TPlusSpinEdit *SysDutyOffAdj = nullptr;
    QGroupBox *Externalgrp = nullptr;
    QGroupBox *ExtModeGrp = nullptr;
    TSelectionList *ExtModeSel = nullptr;
    QGroupBox *ExtThresholdGrp = nullptr;
    TPlusSpinEdit *TrigThresholdAdj = nullptr;
    QGroupBox *GatePolGrp = nullptr;
    TSelectionList *GatePolaritySel = nullptr;
    QGroupBox *ExtTrigEdgGrp = nullptr;
    TSelectionList *TriggerEdgeSel = nullptr;

    // Options page
    QGroupBox *Option2Grp = nullptr;
    QGroupBox *ShotCounterGrp = nullptr;
    QCheckBox *ShotCountEnbl = nullptr;
    QLabel *ShotCountSourcelbl = nullptr;
    TSelectionList *ShotCountSel = nullptr;
    QPushButton *ClearShotCount = nullptr;
    TAutoSizeLabel *ShotCountlbl = nullptr;
    QGroupBox *PeriodCounterGrp = nullptr;
    QCheckBox *PeriodCounterEn = nullptr;
    QCheckBox *PCAutoEn = nullptr;
    QLabel *PCountAveragelbl = nullptr;
    TPlusSpinEdit *PCountadj = nullptr;
    QPushButton *PCountClear = nullptr;
    TAutoSizeLabel *PCountlbl = nullptr;
    QGroupBox *SynchUpdategrp = nullptr;
    QCheckBox *SynchEnable = nullptr;
    QPushButton *SynchUpdatebtn = nullptr;
    QGroupBox *DutyCycleCCGrp = nullptr;
    TPlusSpinEdit *CycleCountAdj = nullptr;
    QGroupBox *ClockIngrp = nullptr;
    TSelectionList *ClockInputAdj = nullptr;
    QGroupBox *ClockOutgrp = nullptr;
    TSelectionList *ClockOutputAdj = nullptr;

    // Channel pages: reached through the control arrays below.

    // Main menu
    QMenuBar *MainMenu1 = nullptr;
    QMenu *File1 = nullptr;
    QAction *Exit1 = nullptr;
    QAction *R1 = nullptr;
    QMenu *Storage1 = nullptr;
    QMenu *SaveToBin1 = nullptr;
    QAction *N11 = nullptr;
    QAction *N21 = nullptr;
    QAction *N31 = nullptr;
    QAction *N41 = nullptr;
    QAction *N51 = nullptr;
    QAction *N61 = nullptr;
    QMenu *RestoreFromBin1 = nullptr;
    QAction *Default01 = nullptr;
    QAction *N12 = nullptr;
    QAction *N22 = nullptr;
    QAction *N32 = nullptr;
    QAction *N42 = nullptr;
    QAction *N52 = nullptr;
    QAction *N62 = nullptr;
    QAction *Sanitize1 = nullptr;
    QAction *SaveSettingsToFile1 = nullptr;
    QAction *RecallSettingsFromFile1 = nullptr;
    QMenu *ools1 = nullptr;
    QAction *Up1 = nullptr;
    QAction *CaptureScreenShot1 = nullptr;
    QAction *EnableLoggingMenu = nullptr; ///< a check item
    QMenu *Help1 = nullptr;
    QAction *WebSite1 = nullptr;
    QAction *About1 = nullptr;

    // Non-visual parts. Version information and the file dialogs go through
    // platform() (platform/Platform.h).
    TZRComPort *ComPort = nullptr;
    QTimer *StatusTimer = nullptr;
    QTimer *TaskTimer = nullptr;

    // ------------------------------------------------------------------
    // Control arrays, indexed 1..6 by channel number
    // ------------------------------------------------------------------
    TControlArray<QCheckBox> ChEnablebox;
    TControlArray<TPlusSpinEdit> ChDelayAdj;
    TControlArray<TPlusSpinEdit> ChWidthAdj;
    TControlArray<TSelectionList> ChModeSel;
    TControlArray<TPlusSpinEdit> ChAmplitudeAdj;
    TControlArray<TPlusSpinEdit> ChBurstAdj;
    TControlArray<QGroupBox> ChBurstCountGrp;
    TControlArray<TPlusSpinEdit> ChWaitCountAdj;
    TControlArray<TSelectionList> ChSyncSourceSel;
    TControlArray<TSelectionList> ChPolaritySel;
    TControlArray<TPlusSpinEdit> ChDutyOnAdj;
    TControlArray<QGroupBox> ChDutyOnGrp;
    TControlArray<TPlusSpinEdit> ChDutyOffAdj;
    TControlArray<QGroupBox> ChDutyOffGrp;
    TControlArray<TSelectionList> ChGateModeSel;
    TControlArray<TCheckListBox> MuxSelect;

    /// Fills the sixteen control arrays by control name. A missing control
    /// leaves its element nullptr; a control of another kind throws
    /// std::runtime_error naming it.
    void BuildControlArrays();

    // ------------------------------------------------------------------
    // Window creation and closing (VTLK40_Main.cpp)
    // ------------------------------------------------------------------
    /// The start-up sequence; false when the start-up path ended or
    /// restarted the program (nothing after it ran).
    bool FormCreate(TStartup startup);
    void FormClose();

    // ------------------------------------------------------------------
    // Command queue (VTLK40_Main_Queue.cpp)
    // ------------------------------------------------------------------
    /// Queues one complete set-command line (without line end) for the
    /// instrument and starts TaskTimer; dropped while SuppressCommands is set.
    void QueuedCommandToPort(const QString &commandstr);
    /// Number of waiting lines.
    int CommandCount() const { return m_commandQueue.count(); }
    /// Set when a line is queued, cleared after the queue was sent.
    bool CommandsPending() const { return m_commandQueue.pending(); }
    /// The waiting lines, oldest first.
    const QStringList &CommandQueue() const { return m_commandQueue.lines(); }
    void TaskTimerTimer();
    /// Replaces what sends a queued line (SendCommand by default); for tests.
    void setQueueSender(TCommandQueue::SendFunction send) { m_queueSender = std::move(send); }
    /// One tick: a pending slot recall, then the queued lines, then a pending
    /// storage reset; TaskTimer is stopped meanwhile and started again after
    /// only while work is left (idle, the program sleeps).
    void ProcessTasks();
    /// Wakes the sleeping TaskTimer for newly queued work: the first tick
    /// comes at the next pass of the event loop, later ones every 5 ms.
    void wakeTaskTimer();

    // ------------------------------------------------------------------
    // timing (VTLK40_Main_Timing.cpp)
    // ------------------------------------------------------------------
    bool CheckResolution(double value, double resolution);
    void SetResolution();
    void SetRanges();
    void ResolutionSelChange(QObject *Sender);
    void PeriodAdjChange(QObject *Sender);
    void PeriodAdjKeyPress(QObject *Sender, QChar &Key);
    void SetChannelDelay(QObject *Sender);
    void SetChannelWidth(QObject *Sender);
    /// Key entry of a delay or width: Key is the key being handled ('\r'
    /// Enter, '\x1b' Escape).
    void SetChannelDelayEntry(QObject *Sender, QChar Key);
    void SetChannelWidthEntry(QObject *Sender, QChar Key);
    void ChDelayAdj1KeyPress(QObject *Sender, QChar &Key);
    void ChDelayAdj2KeyPress(QObject *Sender, QChar &Key);
    void ChDelayAdj3KeyPress(QObject *Sender, QChar &Key);
    void ChDelayAdj4KeyPress(QObject *Sender, QChar &Key);
    void ChDelayAdj5KeyPress(QObject *Sender, QChar &Key);
    void ChDelayAdj6KeyPress(QObject *Sender, QChar &Key);
    void ChWidthAdj1KeyPress(QObject *Sender, QChar &Key);
    void ChWidthAdj2KeyPress(QObject *Sender, QChar &Key);
    void ChWidthAdj3KeyPress(QObject *Sender, QChar &Key);
    void ChWidthAdj4KeyPress(QObject *Sender, QChar &Key);
    void ChWidthAdj5KeyPress(QObject *Sender, QChar &Key);
    void ChWidthAdj6KeyPress(QObject *Sender, QChar &Key);

    /// Timing resolution in seconds (4e-9 or 5e-9); 0 until a resolution is
    /// known (read-back or the operator's pick in ResolutionSel).
    double ResolutionStep = 0.0;
    /// Last accepted T0 period in seconds (read-back and the period handlers).
    double SystemPeriod = 0.0;

    // ------------------------------------------------------------------
    // channels (VTLK40_Main_Channels.cpp)
    // ------------------------------------------------------------------
    void SetChEnableState(QObject *Sender);
    void SetChAmplitude(QObject *Sender);
    void SetChannelMode(QObject *Sender);
    void SetChannelBurst(QObject *Sender);
    void SetChannelWaitCount(QObject *Sender);
    void SetChannelSyncSource(QObject *Sender);
    void SetChannelPolarity(QObject *Sender);
    void SetChannelMux(QObject *Sender);
    void SetChannelDCOn(QObject *Sender);
    void SetChannelDCOff(QObject *Sender);
    void SetChannelGateMode(QObject *Sender);
    void ChModesEnable(int chnum);

    // ------------------------------------------------------------------
    // system (VTLK40_Main_System.cpp)
    // ------------------------------------------------------------------
    void SystemModeSelChange(QObject *Sender);
    void SysBurstAdjChange(QObject *Sender);
    void SysDutyOnAdjChange(QObject *Sender);
    void SysDutyOffAdjChange(QObject *Sender);
    void CycleCountAdjChange(QObject *Sender);
    void AutoStartEnblClick(QObject *Sender);
    void ExtModeSelChange(QObject *Sender);
    void TrigThresholdAdjChange(QObject *Sender);
    void TriggerEdgeSelClick(QObject *Sender);
    void GatePolaritySelChange(QObject *Sender);
    void ClockInputAdjChange(QObject *Sender);
    void ClockOutputAdjChange(QObject *Sender);
    void SystemModesEnable();
    void TriggerModesEnable();

    // System settings cache, written by the handlers above and the read-back.
    int SystemMode = 0;     ///< 0 Continuous, 1 Single Shot, 2 Burst, 3 Duty Cycle
    int ExtTriggerMode = 0; ///< 0 Disabled, 1 Triggered, 2 Gated, 3 ReArm
    int TriggerEdge = 0;    ///< 0 falling, 1 rising
    int GatePolarity = 0;   ///< 0 low, 1 high
    quint32 SystemBurstCount = 0;
    quint32 SystemDutyOnCount = 0;
    quint32 SystemDutyOffCount = 0;
    qint32 DutyCycleCount = 0;
    double TriggerThreshold = 0.0; ///< volts
    int AutoStart = 0;             ///< read-back only
    int ClockInputIndex = 0;       ///< read-back only
    int ClockOutputIndex = 0;      ///< read-back only
    int PeriodCounterEnabled = 0;  ///< the poll reads the period only when 1

    // ------------------------------------------------------------------
    // run control and status (VTLK40_Main_Status.cpp)
    // ------------------------------------------------------------------
    void RunStopbtnClick(QObject *Sender);
    void SystemStart();
    void SystemStop();
    void ShotCountEnblClick(QObject *Sender);
    void ShotCountSelChange(QObject *Sender);
    void ClearShotCountClick(QObject *Sender);
    void PeriodCounterEnClick(QObject *Sender);
    void PCAutoEnClick(QObject *Sender);
    void PCountadjChange(QObject *Sender);
    void PCountClearClick(QObject *Sender);
    void SynchEnableClick(QObject *Sender);
    void SynchUpdatebtnClick(QObject *Sender);
    void StatusTimerTimer();

    // Counter settings cache, written by the handlers above and the read-back.
    int ShotCounterEnabled = 0; ///< the poll reads the count only when 1
    int ShotCountSource = 0;    ///< 0 T0, 1..6 channels A..F
    int PeriodCounterAuto = 0;
    int PeriodsToAverage = 0;
    int SyncUpdateAuto = 0; ///< 1 automatic update, 0 synchronous (Update button)

    // Status values of the poll.
    bool InstrumentRunning = false;
    quint32 ShotCount = 0;     ///< low 32 bits of the instrument's count
    double MeasuredPeriod = 0; ///< seconds
    /// 0 none, 1 over current, 2 over temperature, 3 fan failure; latched while above 0.
    int FaultCode = 0;

    /// Brings the button and the pulse animation in line with a run state.
    void showRunState(bool running);
    /// Reads the shot count for its label once the queue has been sent.
    void showShotCountAfterQueue();

    // ------------------------------------------------------------------
    // read-back and start-up (VTLK40_Main_ReadBack.cpp)
    // ------------------------------------------------------------------
    /// Start-up path (keys held, port scan or picker); false when it ended
    /// or restarted the program.
    bool ChooseStartupPath();
    /// Associates the communication log with its file name, logging off.
    void PrepareCommunicationLog();
    void Initialize();
    void ParseIDN();
    void RestartApp();
    void ExitApp();
    void Up1Click(QObject *Sender);
    void R1Click(QObject *Sender);
    void Exit1Click(QObject *Sender);
    void ComPortTimeout(QObject *Sender);

    /// The program's own file version, read at every read-back.
    inline static QString SoftwareVersion;
    /// The settings image of the last read-back (what a settings file holds).
    const QStringList &settingsImage() const { return SettingsImage; }
    /// Set once ExitApp or RestartApp ran: this copy is ending and talks to
    /// the instrument no more.
    bool applicationTerminated() const { return m_terminated; }

    // Read-back steps (Initialize).
    void readBackSystemSettings();
    void readBackChannel(int n);
    /// Trims channel n's sync source list to T0 and the other channels in
    /// use; a list already that short stays as it is.
    void trimSyncSourceList(int n);
    /// Closes the port and lets go of it for good (ExitApp, RestartApp).
    void releaseComPort();
    /// Ends the event loop if one runs, and keeps the window hidden.
    void endEventLoop();
    bool m_terminated = false;

    // ------------------------------------------------------------------
    // storage and settings files (VTLK40_Main_Storage.cpp)
    // ------------------------------------------------------------------
    void N11Click(QObject *Sender);
    void N21Click(QObject *Sender);
    void N31Click(QObject *Sender);
    void N41Click(QObject *Sender);
    void N51Click(QObject *Sender);
    void N61Click(QObject *Sender);
    void Default01Click(QObject *Sender);
    void N12Click(QObject *Sender);
    void N22Click(QObject *Sender);
    void N32Click(QObject *Sender);
    void N42Click(QObject *Sender);
    void N52Click(QObject *Sender);
    void N62Click(QObject *Sender);
    void Sanitize1Click(QObject *Sender);
    void SaveSettingsToFile1Click(QObject *Sender);
    void RecallSettingsFromFile1Click(QObject *Sender);
    /// The restore itself, without asking: sends lines (a settings image) as
    /// Restore Settings From File does, reads everything back and says how
    /// it ended. SettingsImage holds lines until the read-back rebuilds it.
    /// Taken by value: events served between lines may rebuild SettingsImage
    /// or drop the caller's list.
    void restoreSettingsLines(QStringList lines,
                              state::Source source = state::Source::SettingsFile);
    /// Before a file is restored: asks when it comes from another model, and
    /// shows what it would change; false when the operator cancels.
    bool confirmRestoreFromFile(const QString &fileName, const QStringList &lines);
    /// Served by ProcessTasks while RecallPending is set; clears it.
    void ServeRecall();
    /// Served by ProcessTasks while StorageResetPending is set; clears it.
    void ResetStorageLocations();

    bool RecallPending = false;
    int RecallSlot = 0;
    bool StorageResetPending = false;
    /// The lines that re-create the current settings, rebuilt by every read-back.
    QStringList SettingsImage;

    // ------------------------------------------------------------------
    // terminal, capture, about, log (VTLK40_Main_Tools.cpp)
    // ------------------------------------------------------------------
    void AdvTermEnCheckClick(QObject *Sender);
    void SendEditKeyPress(QObject *Sender, QChar &Key);
    void SendBtnClick(QObject *Sender);
    void CaptureScreenShot1Click(QObject *Sender);
    void EnableLoggingMenuClick(QObject *Sender);
    void WebSite1Click(QObject *Sender);
    void About1Click(QObject *Sender);
    /// Closes the communication log file if it is open.
    void CloseCommunicationLog();
    /// Whether a long paste is still being sent line by line.
    bool pasteRunning() const { return m_paste.running(); }
    /// Stops a running paste and says in the terminal list how far it got.
    void stopPaste();

    // ------------------------------------------------------------------
    // restore and reset, the operations that serve window events while they
    // run, and how they stop (VTLK40_Main_Restore.cpp)
    // ------------------------------------------------------------------
    /// Sends a restored file's command lines in order, skipping comment
    /// lines, with the pause before every line and window events served after
    /// every line, comments included. False when it stopped before the end:
    /// the main window or the message window was closed, or the program ends.
    bool sendRestoredLines(const QStringList &lines,
                           state::Source source = state::Source::SettingsFile);
    /// Sends the storage reset's lines ("*RCL 0", then "*SAV 1" to "*SAV 6"),
    /// serving window events after each. False when it stopped before the
    /// end because the main window was closed or the program ends.
    bool sendStorageResetLines();
    /// Set once the operator closed the main window: a restore or reset
    /// running sends nothing more, and the program ends.
    bool closeRequested() const { return m_closeRequested; }

    // ------------------------------------------------------------------
    // timing diagram (VTLK40_Main_Diagram.cpp)
    // ------------------------------------------------------------------
    QAction *TimingDiagram1 = nullptr; ///< Tools > Timing Diagram, after the menu's own items
    void TimingDiagram1Click(QObject *Sender);
    /// Called where the caches change (every handler queues its line, and
    /// the read-back ends): the open timing diagram redraws from them.
    void cachedStateChanged();
    /// The cached settings the timing diagram draws.
    TimingSettings timingSettings() const;
    TTimingDiagramWindow *TimingDiagramForm = nullptr; ///< created on first use

    // ------------------------------------------------------------------
    // link state, status line and pending edits (VTLK40_Main_Link.cpp)
    // ------------------------------------------------------------------
    /// One line beside "Advanced Terminal Entry": port, device and link state.
    QLabel *LinkStatusLabel = nullptr;
    const LinkState &linkState() const;
    /// Shows why a value was refused or corrected, for a few seconds.
    void showNotice(const QString &text);
    /// Whether the timing editor shows a value that was neither sent nor read back.
    bool editPending(const TPlusSpinEdit *editor) const;

    // ------------------------------------------------------------------
    // remote control: the command socket for scripts (VTLK40_Main_Remote.cpp)
    // ------------------------------------------------------------------
    QAction *RemoteControl1 = nullptr; ///< Tools > Remote Control, a check item, the last
    void RemoteControl1Click(QObject *Sender);
    /// Listens for scripts on host:port (port 0: a free one), or on the socket
    /// file of host "unix:PATH"; false, with the reason said, when it cannot.
    /// Replaces a socket already open. anyUser lets every account in.
    bool startRemote(const QString &host, int port, bool anyUser = false);
    void stopRemote();
    /// The socket while it listens, else nullptr.
    TRemoteServer *remoteServer() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Layout (VTLK40_Main_Layout*.cpp)
    void BuildWindow();
    void BuildTopBand();
    void BuildSystemPage();
    void BuildOptionsPage();
    void BuildChannelPage(int n, QWidget *page);
    void BuildTerminal();
    void BuildMenu();
    void BindTopBandAndTerminal();
    void BindSystemPage();
    void BindOptionsPage();
    void BindChannelPage(int n);
    void BindMenu();
    void applyWindowSize();
    /// Moves the window inside the screen's available area where part of it
    /// would lie outside (small screens, large scale factors).
    void keepOnScreen();
    void createComPort();
    void connectCommunication();

    // Command queue
    void sendQueuedLine(const QString &line);
    bool commandsSuppressed() const;
    TCommandQueue::SendFunction m_queueSender;
    TCommandQueue m_commandQueue;
    bool m_processingTasks = false;

    // Link state (VTLK40_Main_Link.cpp); the supervision itself is
    // TLinkSupervisor's (protocol/LinkSupervisor.h).
    void bindLinkState();
    void updateLinkStatus();
    /// The status poll's tick while the link is held; false when the poll
    /// may ask the instrument as usual.
    bool serveHeldLink();
    void runDueReadBack();
    /// Records how a read-back ended and tells the operator.
    void endReadBack(ReadBackEnd end, bool reconnect, const std::string &replacedBy = {});
    /// The settings' queries begin (the identification is done) / one more
    /// is done: the status line counts them and the window is drawn between
    /// exchanges, no events served.
    void beginReadBackProgress();
    void readBackProgressed();
    TReadBackProgress m_readBackProgress;
    double *storedTiming(const TPlusSpinEdit *editor);
    void updatePendingMark(TPlusSpinEdit *editor);
    void noticeLimit(const TPlusSpinEdit *editor, QChar key);
    void refreshPendingMarks(bool trackAll);
    void resetStatusLabels();
    TLinkSupervisor *m_supervisor = nullptr; // a child of the window
    bool m_readingBack = false;
    int m_readBackFailed = 0;
    QString m_notice;
    QTimer *m_noticeTimer = nullptr;
    QList<TPlusSpinEdit *> m_timingEditors;
    QHash<const TPlusSpinEdit *, TPendingMark *> m_pendingMarks;
    // Another program with the port open (it may take replies): checked when
    // the port opens, and again while it is there.
    void checkOtherOpeners();
    QString m_otherOpeners;
    QTimer *m_openersTimer = nullptr;

    std::unique_ptr<TResponseListSink> m_responseSink;
    // Whole-value entry of the spin editors (VTLK40_Main_Entry.cpp)
    void bindValueEntry();
    // Terminal (VTLK40_Main_Tools.cpp)
    void feedPaste();
    void addToHistory(const QString &line);
    TTerminalPaste m_paste;
    QTimer *m_pasteTimer = nullptr;
    QString m_pasteStoppedNotice; // said once the paste's last line has been sent
    bool m_startupCompleted = false;
    bool m_endedWithoutInstrument = false;
    int m_outerHeight = kOuterHeight;

    // Remote control (VTLK40_Main_Remote.cpp)
    class RemoteBridge;
    void bindRemote();
    void startRemoteFromCommandLine();
    QString remoteStatusSegment() const;
    /// The socket reaches beyond this computer or beyond the operator's
    /// account: the status line says so in the warning colour.
    bool remoteExposed() const;
    /// The error line a script gets instead of an exchange now; empty when
    /// the instrument may be asked.
    QString remoteHeldReason() const;
    void submitRemoteExchange(const QString &line, std::function<void(const QString &, bool)> done);
    RemoteBridge *m_remoteBridge = nullptr; // a child of the window
    QString m_remoteProblem;                // why the socket is not listening ("port 5025 in use")
    int m_remoteTag = 0;                    // numbers the scripts' lines in the terminal

    // Restore and reset
    bool m_closeRequested = false;
    bool operationMustEnd() const;

public:
    // ------------------------------------------------------------------
    // the link held, and back (VTLK40_Main_Reconnect.cpp): the panel locked
    // while the instrument cannot take an edit, controls whose value is not
    // the instrument's, and the panel's settings offered back after it
    // returned with others
    // ------------------------------------------------------------------
    QLabel *LinkLockLabel = nullptr; ///< why the panel takes no input, over the banner
    TSettingsDiffBar *SettingsDiffBar = nullptr;
    bool panelLocked() const;
    /// The mark of a control whose value is not the instrument's, if any.
    const TReadMark *readMark(const QWidget *control) const { return m_readMarks.value(control); }
    /// The panel's settings as setting lines, from the caches (what a restore sends).
    QStringList panelSettingsLines() const;
    /// True, with a notice, when the link is held and nothing can be sent.
    bool refusedWhileHeld();
    /// Marks "not read" the controls of settings the instrument was told to
    /// change wholesale when no read-back followed: channel 1..6,
    /// kSystemSettings or kAllSettings (the record holds them not read).
    void markSettingsNotRead(int group);
    static constexpr int kSystemSettings = 0;
    static constexpr int kAllSettings = -1;

private:
    void bindReconnect();
    void updatePanelLock();
    QString lockReason() const;
    QString heldRefreshMessage() const;
    void keepPanelSettings();
    void offerPanelSettings(bool complete);
    void showReadValue(TPlusSpinEdit *editor, double value);
    TReadMark *readMarkFor(QWidget *control);
    void noteUnsent(const QString &line);
    /// The full read-back after a recall (the record holds the recalled
    /// settings not read until then).
    void readBackRecalled();
    TPanelLock *m_panelLock = nullptr;
    // The mark widgets; what they show is drawn from the record.
    QHash<const QWidget *, TReadMark *> m_readMarks;
    int m_unsentEdits = 0; // edits dropped as the link went down
    /// Before settings go back to the instrument: asks the operator when the
    /// one that answers (heard) is not the one they were read from (what:
    /// "the panel's settings"); false when nothing may be sent.
    bool confirmInstrumentFor(const TIdentity &readFrom, const TIdentity &heard,
                              const QString &what);
    /// Who answers on the port now; nothing, said to the operator, when nobody does.
    std::optional<TIdentity> identifyBeforeSending();
    TIdentity m_keptIdentity; // whom the kept settings were read from

    // The record of what the instrument holds, and the panel drawn from it
    // (VTLK40_Main_Record.cpp).
public:
    const state::InstrumentRecord &record() const { return *m_record; }

private:
    /// A setting's query just made: records the value or the failure and
    /// shows it on the control; true when the reply is usable.
    bool settingReply(state::SettingKey key, bool usable, const QString &imageText);
    void readSystemSetting(SystemCmd cmd);
    void readChannelSetting(int n, ChannelCmd cmd);
    /// The control a setting is shown on.
    QWidget *controlOf(state::SettingKey key) const;
    QWidget *findControlOf(state::SettingKey key) const;
    static QString controlNameOf(state::SettingKey key);
    /// Draws a setting's marks from the record; showRecord all of them.
    void showSettingState(state::SettingKey key);
    void showRecord();
    /// Queues a line from a source; a setting line is entered in the record.
    /// pasteLine: the line's place in the running paste, whose later line
    /// of the same setting is followed instead of this one.
    void queueLine(const QString &line, state::Origin origin,
                   std::pair<int, qsizetype> pasteLine = {0, -1});
    /// After a line was written (answered or not): what the panel does so
    /// that it shows what the instrument now holds.
    void followLine(const QString &line, state::Origin origin, bool written, bool answered);
    /// One query of one setting, exactly as the read-back asks it.
    void readOneSetting(state::SettingKey key);
    /// Marks everything not read and queues one full read-back.
    void followWithFullReadBack(state::Origin origin);
    std::unique_ptr<state::InstrumentRecord> m_record = std::make_unique<state::InstrumentRecord>();

    // ------------------------------------------------------------------
    // keeping the setup with the data: the snapshot, named presets, undo
    // and the memory between runs (VTLK40_Main_Setup.cpp)
    // ------------------------------------------------------------------
public:
    QAction *ExportSnapshot1 = nullptr; ///< File > Export Snapshot..., after Restart App
    QAction *Presets1 = nullptr;        ///< Storage > Presets..., the last item
    QMenu *Edit1 = nullptr;             ///< Edit, before Help
    QAction *Undo1 = nullptr;
    QAction *Redo1 = nullptr;
    void ExportSnapshot1Click(QObject *Sender);
    void Presets1Click(QObject *Sender);
    void Undo1Click(QObject *Sender);
    void Redo1Click(QObject *Sender);
    /// Every setting as the record holds it, with identity, time, port and
    /// the poll's run state (persistence/Snapshot.h).
    QJsonObject snapshot() const;
    /// Keeps the panel's settings as preset name; false, said, when not.
    bool savePreset(const QString &name);
    /// Sends a preset through the restore path, after its preview.
    void recallPreset(const QString &name);
    const state::UndoHistory &undoHistory() const { return m_undo; }
    /// Remembers the terminal's lines and the files used between runs in
    /// memory's folder, and fills the terminal's list from it. Off unless
    /// called: the program entry turns it on.
    void useMemory(std::unique_ptr<PanelMemory> memory);
    PanelMemory *memory() const { return m_memory.get(); }

private:
    void bindSetup();
    /// The storage slots' menu items carry the names this computer keeps
    /// for the instrument's slots.
    void showSlotNames();
    void updateUndoActions();
    /// The socket's own lines, which begin with "#": the instrument's
    /// language begins every line with ":" or "*", so none is ever its.
    static constexpr char kSnapshotLine[] = "#SNAPSHOT?";
    static bool isPanelLine(const QString &line) { return line.trimmed().startsWith(u'#'); }
    QString panelLineReply(const QString &line) const;
    /// An operator's setting line was queued: what undo would send back.
    void noteEditForUndo(state::SettingKey key, const QString &line);
    /// The before or after of a settings step, sent through the restore
    /// path once its preview is accepted; true when lines went out.
    bool applySettingsStep(const QStringList &lines, const QString &what, const QString &note);
    /// The question and preview before settings are restored (what: the
    /// name the operator knows them by); false when the operator cancels.
    bool confirmRestore(const QString &what, const QStringList &lines);
    QString m_undoLabel;        // the step a restore running now becomes
    int m_restoreLinesSent = 0; // lines a restore wrote, for its undo step
    state::UndoHistory m_undo;
    std::unique_ptr<PanelMemory> m_memory;

    // Watching the instrument over time: the change journal and the
    // counters' plot (VTLK40_Main_Watch.cpp).
public:
    QAction *ChangeJournal1 = nullptr; ///< Tools > Change Journal
    QAction *Counters1 = nullptr;      ///< Tools > Counters
    void ChangeJournal1Click(QObject *Sender);
    void Counters1Click(QObject *Sender);
    const state::ChangeJournal &journal() const { return *m_journal; }
    TChangeJournalWindow *ChangeJournalForm = nullptr; ///< created on first use
    TCountersWindow *CountersForm = nullptr;           ///< created on first use
    /// Whether the poll reads the counters for the plot (its window is shown).
    bool countersPlotted() const;

private:
    void bindWatch();
    std::shared_ptr<state::ChangeJournal> m_journal;

    /// controlOf's answers, by setting index: found by name once, not for every reply.
    mutable QHash<int, QPointer<QWidget>> m_settingControls;
};
