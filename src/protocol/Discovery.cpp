#include "protocol/Discovery.h"

#include "link/Communication.h"
#include "link/ZRComPort.h"
#include "platform/CommandLine.h"
#include "platform/Platform.h"
#include "platform/PortMap.h"
#include "platform/SerialDevices.h"
#include "protocol/CommandSet.h"
#include "protocol/Identity.h"

#include <thread>

namespace
{

constexpr int kBaud = 115200;

// The settings every start-up path that opens a port leaves behind: the
// instrument ends replies with CR, and nothing may pop up or re-enter.
void configureLine(TZRComPort &port, std::chrono::milliseconds responseTime)
{
    port.setBaud(kBaud);
    port.setEndOfResponse(QByteArrayLiteral("\r"));
    port.setAllowEvents(false);
    port.setShowErrors(false);
    port.setResponseTime(quint32(responseTime.count()));
}

StartupDecision enterDemoMode()
{
    platform().showMessage(demoModeMessage());
    DemoMode = true;
    return {StartupOutcome::Proceed, StartupPath::Demo};
}

// The port named on the command line, opened as a picked one; nothing is
// asked of it before the read-back.
bool openRequestedPort(TZRComPort &port, const StartupRequest &request)
{
    // Configured first: a port that does not open leads to the question, not an error box.
    configureLine(port, kPickedResponseTime);
    port.setPort(requestedPortNumber(request));
    return port.Open();
}

} // namespace

QString demoModeMessage()
{
    return QStringLiteral("Entering Demo Mode");
}

QString noDeviceFoundQuestion()
{
    return QStringLiteral("No device found. Try to reconnect?\n\r\n\r"
                          "Make sure unit is fully powered on\n\r"
                          "before selecting Yes");
}

void identifyInstrument()
{
    setCurrentIdentity(parseIdnReply(QueryResponse(Cmd::Identify), currentIdentity()));
}

bool FindInstrument(TZRComPort &port, const std::function<void()> &clearTerminal,
                    QList<PortFinding> *findings)
{
    const auto note = [&](PortFinding finding) {
        if (findings)
            findings->append(std::move(finding));
    };
    configureLine(port, kScanResponseTime);
    // Many busy ports must not each walk every process's descriptors.
    const SharedHolderWalk oneWalk;
    for (int number = 1; number <= kMaxPortNumber; ++number) {
        port.setPort(number);
        if (!port.Open()) {
            // A number without an entry was never a port; anything else is
            // worth a word to the operator.
            if (portEntryExists(platform().portDevice(number)))
                note(port.LastOpenFinding());
            continue;
        }
        // Let the device settle after the open before the first line.
        std::this_thread::sleep_for(kSettleAfterOpen);
        // A connected instrument would otherwise echo every line back first.
        SendCommand(Cmd::UsbEchoOff);
        SendCommand(Cmd::BlueEchoOff);
        const QString device = platform().portDevice(number);
        PortFinding finding{
            number, device, PortStatus::NoAnswer, {}, stableName(serialIdentity(device))};
        if (!QueryResponse(Cmd::Identify).isEmpty()) {
            identifyInstrument();
            if (InstrumentModel == QLatin1StringView(kSupportedModel)) {
                if (clearTerminal)
                    clearTerminal();
                return true;
            }
            finding.status = PortStatus::OtherModel;
            finding.detail = InstrumentModel;
        }
        note(std::move(finding));
        port.Close();
    }
    return false;
}

StartupDecision ChooseStartupPath(TZRComPort &port, const std::function<void()> &clearTerminal)
{
    // An option on the command line decides; without one, the keys held do.
    const StartupRequest &request = startupRequest();
    const bool keys = !request.any();
    if (request.pick || (keys && platform().keyHeld(HeldKey::Space))) {
        if (!port.Pick())
            return {StartupOutcome::Exit, StartupPath::None};
        port.Open();
        configureLine(port, kPickedResponseTime);
        return {StartupOutcome::Proceed, StartupPath::Picked};
    }
    if (request.demo || (keys && platform().keyHeld(HeldKey::LeftShift)))
        return enterDemoMode();
    QList<PortFinding> findings;
    if (request.hasPort()) {
        if (openRequestedPort(port, request))
            return {StartupOutcome::Proceed, StartupPath::Picked};
        findings.append(port.LastOpenFinding());
        // A device given as a path goes by that path, not by the number lent to it.
        if (!request.portDevice.isEmpty())
            findings.last().number = 0;
    } else if (FindInstrument(port, clearTerminal, &findings)) {
        return {StartupOutcome::Proceed, StartupPath::Found};
    }

    // The question stays as it is; what each port did follows it.
    const MsgButton answer =
        platform().messageDlg(noDeviceFoundQuestion() + QStringLiteral("\n\r\n\r") +
                                  scanDetails(findings, qEnvironmentVariable("VTLK40_PORT_DIR")),
                              MsgKind::Warning, {MsgButton::Yes, MsgButton::No});
    if (answer == MsgButton::Yes)
        return {StartupOutcome::Restart, StartupPath::None};
    if (platform().keyHeld(HeldKey::LeftShift))
        return enterDemoMode();
    return {StartupOutcome::Exit, StartupPath::None, true};
}
