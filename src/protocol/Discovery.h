#pragma once

#include "link/PortDiagnosis.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>

class TZRComPort;

/// Model the scan accepts.
inline constexpr char kSupportedModel[] = "K40";
/// Reply wait while scanning, and the settle time after opening each port.
inline constexpr std::chrono::milliseconds kScanResponseTime{100};
inline constexpr std::chrono::milliseconds kSettleAfterOpen{100};
/// Reply wait on a port the operator picked.
inline constexpr std::chrono::milliseconds kPickedResponseTime{1000};

/// Message shown when the operator holds left Shift at start.
QString demoModeMessage();
/// Question asked when no port answers as the instrument (lines end in LF CR).
QString noDeviceFoundQuestion();

/**
 * Asks "*IDN" on the communication port and fills the process-wide identity
 * fields by parseIdnReply. The core of TMainForm::ParseIDN.
 */
void identifyInstrument();

/**
 * Scans ports 1..100 for the instrument: sets port to 115200 baud, CR as the
 * terminator, no events, no error boxes and a 100 ms response time; opens each
 * port, waits 100 ms, switches the USB and BLUE echoes off, and asks "*IDN".
 * A port whose model is "K40" is left open, clearTerminal is called (dropping
 * the scan's echoes) and the result is true. Every other port is closed; after
 * port 100 the result is false.
 *
 * findings, when given, receives what each other port tried did: those that
 * would not open (with the reason), answered as another model or did not
 * answer. Numbers whose device name does not exist are left out.
 *
 * port must be the communication port (SetCommunicationPort).
 */
bool FindInstrument(TZRComPort &port, const std::function<void()> &clearTerminal = {},
                    QList<PortFinding> *findings = nullptr);

/// Which start-up path was taken.
enum class StartupPath {
    None,   ///< the program ends or restarts
    Picked, ///< space held (or --pick, --port): the port chosen, now open
    Demo,   ///< left Shift held (or No to the question while holding it)
    Found,  ///< the scan found the instrument, its port open
};

/// What the main window must do next.
enum class StartupOutcome {
    Proceed, ///< go on with the read-back
    Exit,    ///< run ExitApp; nothing more of the start-up
    Restart, ///< run RestartApp; nothing more of the start-up
};

struct StartupDecision {
    StartupOutcome outcome = StartupOutcome::Exit;
    StartupPath path = StartupPath::None;
    /// Exit because no instrument was found and the operator declined to
    /// try again: the program ends with a failure status, for scripts.
    bool noInstrument = false;
};

/**
 * Chooses the start-up path: space held runs the port picker (cancel → Exit;
 * otherwise the chosen port is opened and set to 115200 baud, CR terminator,
 * no events, no error boxes, 1000 ms); else left Shift held shows "Entering
 * Demo Mode" and sets DemoMode; else FindInstrument, and when nothing is found
 * asks noDeviceFoundQuestion(), followed by a blank line and scanDetails()
 * of the ports tried: Yes → Restart; No (or closing the box) → demo
 * mode if left Shift is held at that moment, else Exit.
 *
 * An option of startupRequest() (platform/CommandLine.h) takes the place of
 * the keys: --pick and --demo lead to the same paths, and --port opens that
 * port as a picked one (path Picked); when it does not open, the question is
 * asked as after a scan that found nothing.
 *
 * The caller carries out Exit and Restart, and stops its status timer when the
 * path is Demo. Keys and boxes come from platform().
 */
StartupDecision ChooseStartupPath(TZRComPort &port,
                                  const std::function<void()> &clearTerminal = {});
