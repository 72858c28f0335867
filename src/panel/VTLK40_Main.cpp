#include "panel/VTLK40_Main.h"

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "panel/AccessibleNames.h"
#include "panel/ResponseListSink.h"
#include "panel/WindowPlacement.h"
#include "platform/NumberFormat.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QTimer>

#include <algorithm>

// Resources of a static library are registered by hand.
static void initResources()
{
    Q_INIT_RESOURCE(vtlk40);
}

namespace
{

// Title bar and bottom border of the window frame where the window manager
// does not report one (offscreen, or before the window is first mapped).
constexpr int kAssumedFrameHeight = 27;
// Client rows that must stay visible with the terminal hidden: everything down
// to the "Advanced Terminal Entry" check box.
constexpr int kClientVisibleMin = 596;
constexpr int kTerminalStep = TMainForm::kOuterHeightTerminal - TMainForm::kOuterHeight;
// Reply wait once the instrument is found (the scan uses a short one).
constexpr std::chrono::milliseconds kResponseTime{2000};

} // namespace

TMainForm::TMainForm(TStartup startup, QWidget *parent)
    : QMainWindow(parent), m_commandQueue([this](const QString &line) { sendQueuedLine(line); },
                                          [this] { return commandsSuppressed(); })
{
    initResources();

    TaskTimer = new QTimer(this);
    TaskTimer->setObjectName(QStringLiteral("TaskTimer"));
    TaskTimer->setInterval(kTaskInterval);
    TaskTimer->setTimerType(Qt::PreciseTimer);
    connect(TaskTimer, &QTimer::timeout, this, &TMainForm::TaskTimerTimer);

    StatusTimer = new QTimer(this);
    StatusTimer->setObjectName(QStringLiteral("StatusTimer"));
    StatusTimer->setInterval(kStatusInterval);
    connect(StatusTimer, &QTimer::timeout, this, &TMainForm::StatusTimerTimer);

    createComPort();

    BuildWindow();
    BindTopBandAndTerminal();
    BindSystemPage();
    BindOptionsPage();
    for (int n = 1; n <= kChannelPages; ++n)
        BindChannelPage(n);
    BindMenu();
    connectCommunication();
    bindLinkState();
    bindRemote();
    bindSetup();
    bindValueEntry();
    bindWatch();
    nameControlsForAssistiveTechnology(Client);

    m_startupCompleted = FormCreate(startup);
    if (m_startupCompleted && startup == TStartup::Full)
        startRemoteFromCommandLine();
}

TMainForm::~TMainForm()
{
    // The command layer outlives the window: leave it nothing of this one.
    if (CommunicationPort() == ComPort) {
        SetCommunicationPort(nullptr);
        SetTerminalSink(nullptr);
        SetCommunicationHooks({});
        SetExchangesHeld(false);
    }
}

void TMainForm::connectCommunication()
{
    m_responseSink = std::make_unique<TResponseListSink>(ResponseList);
    SetCommunicationPort(ComPort);
    SetTerminalSink(m_responseSink.get());
    SetCommunicationHooks({[this] { StatusTimer->stop(); }, [this] { StatusTimer->start(); },
                           [this] { RestartApp(); }, [this] { ExitApp(); }});
}

bool TMainForm::FormCreate(TStartup startup)
{
    fixProcessNumberFormat();
    SetOuterHeight(kOuterHeight);
    BuildControlArrays();
    if (startup == TStartup::WindowOnly)
        return true;

    if (!ChooseStartupPath())
        return false;
    SettingsImage.clear();
    ComPort->setResponseTime(quint32(kResponseTime.count()));
    PrepareCommunicationLog();
    Initialize();
    // The operator may have chosen to end the program while it was read back.
    if (m_terminated)
        return false;
    StatusTimer->start();
    InstrumentRunning = false;
    return true;
}

void TMainForm::createComPort()
{
    ComPort = new TZRComPort(this);
    ComPort->setObjectName(QStringLiteral("ComPort"));
    ComPort->setAllowEvents(false);
    ComPort->setBaud(115200);
    ComPort->setHandshaking(hsNone);
    ComPort->setParity(parNone);
    ComPort->setResponseTime(3000);
    ComPort->setPort(1);
    ComPort->setShowErrors(true);
    ComPort->setVersion("2.0.2");
    connect(ComPort, &TZRComPort::OnTimeout, this, [this] { ComPortTimeout(ComPort); });
}

void TMainForm::FormClose()
{
    CloseCommunicationLog();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // A restore or reset serving events meanwhile sees this and sends no
    // further line; the event loop it returns to then ends the program.
    m_closeRequested = true;
    FormClose();
    QMainWindow::closeEvent(event);
    // Closing the main window ends the program, even with the About window open.
    if (event->isAccepted() && QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::quit();
}

void TMainForm::SetOuterHeight(int outerHeight)
{
    m_outerHeight = outerHeight;
    applyWindowSize();
    // The terminal makes the window taller: keep its lower edge on the screen.
    if (isVisible())
        keepOnScreen();
}

void TMainForm::applyWindowSize()
{
    // The client keeps its designed width; the height is chosen so that the
    // frame's outer height is the one asked for, but never so small that the
    // panel above the terminal is cut off. Rows of the client beyond the
    // window's height are simply not seen.
    const bool frameKnown = isVisible() && frameGeometry().height() > height();
    const int frameHeight = frameKnown ? frameGeometry().height() - height() : kAssumedFrameHeight;
    const int menuHeight = menuBar() ? menuBar()->sizeHint().height() : 0;
    const int visibleMin =
        kClientVisibleMin + (m_outerHeight >= kOuterHeightTerminal ? kTerminalStep : 0);
    const int clientHeight = std::max(m_outerHeight - frameHeight - menuHeight, visibleMin);
    setFixedSize(kClientWidth, menuHeight + clientHeight);
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    keepOnScreen();
    // The window manager reports its frame only once it has mapped the
    // window; size again then.
    for (int delay : {0, 100, 500})
        QTimer::singleShot(delay, this, [this] {
            applyWindowSize();
            keepOnScreen();
        });
}

void TMainForm::keepOnScreen()
{
    const QScreen *shownOn = screen();
    if (!shownOn)
        return;
    // The frame's margins, with the window's size as it is now: the frame
    // itself follows a new size only once the window manager has seen it.
    const bool frameKnown = frameGeometry().height() > height();
    const QSize margins = frameKnown ? frameGeometry().size() - size()
                                     : QSize(kOuterWidth - kClientWidth, kAssumedFrameHeight);
    const QSize frame = size() + margins;
    const QPoint here = frameKnown ? frameGeometry().topLeft() : pos();
    const QPoint there = placeWithin(here, frame, shownOn->availableGeometry());
    if (there != here)
        move(there);
}
