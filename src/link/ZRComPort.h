#pragma once

#include "link/PortDiagnosis.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <memory>

class TformPickPort;

/// Handshake line setting of the serial port (the order is the stored ordinal).
enum THandshake { hsNone, hsHardware, hsAssertAll };
/// Parity setting of the serial port (the order is the stored ordinal).
enum TParity { parNone, parEven, parOdd };

/**
 * One serial port with line-oriented request and reply traffic: opens port
 * number Port (COMn, mapped to a device by platform().portDevice) raw with 8
 * data bits and one stop bit, writes byte strings and reads until the
 * EndOfResponse terminator arrives or ResponseTime runs out. Error boxes go
 * through the platform layer. The port is held exclusively (flock) while open.
 *
 * A hang-up (the device went away) closes the port and ends the read as a
 * timeout; the next Read or Write opens it again on demand.
 *
 * Only a terminal opens: a file, FIFO or other device under a port's name is
 * refused before a byte is written (LastOpenStatus says why an open failed).
 *
 * Link events (replyReceived, timedOut, hungUp, reopened) are raised whatever
 * AllowEvents says, so that the window can tell the operator what the link
 * does without asking the port.
 */
class TZRComPort : public QObject
{
    Q_OBJECT
public:
    /// Bytes of one reply kept at most; the rest up to the terminator is dropped.
    static constexpr qsizetype kMaxReply = 64 * 1024;

    explicit TZRComPort(QObject *owner = nullptr);
    ~TZRComPort() override;

    bool AllowEvents() const { return FAllowEvents; }
    void setAllowEvents(bool value) { FAllowEvents = value; }
    int Baud() const { return FBaudRate; }
    void setBaud(int value);
    /// The notation as assigned ("#13#10", "OK#13", or a literal text).
    QByteArray EndOfResponse() const { return FEndOfResponse; }
    void setEndOfResponse(const QByteArray &value);
    /// The terminator actually searched for.
    QByteArray EndOfResponseRaw() const { return FEndOfResponseRaw; }
    THandshake Handshaking() const { return FHandshake; }
    void setHandshaking(THandshake value);
    TParity Parity() const { return FParity; }
    void setParity(TParity value);
    /// Bytes waiting in the input queue; 0 when closed.
    int InCount() const;
    /// True when the port is open and its line settings can be read.
    bool State() const;
    bool InUse() const { return FPortInUse; }
    quint32 ResponseTime() const { return FResponseTime; }
    void setResponseTime(quint32 milliseconds) { FResponseTime = milliseconds; }
    bool Opened() const { return FPortHandle >= 0; }
    int Port() const { return FPortNumber; }
    void setPort(int value);
    bool ShowErrors() const { return FShowErrors; }
    void setShowErrors(bool value) { FShowErrors = value; }
    bool TimedOut() const { return FTimedOut; }
    QByteArray Version() const { return FVersion; }
    void setVersion(const QByteArray &) {}

    /// Opens Port (closing an open handle first) and applies the line settings.
    bool Open();
    void Close();
    /// Discards pending input and output.
    void Flush();
    /// Reads one reply up to and including the terminator (and whatever came
    /// with it), or what arrived until ResponseTime ran out (TimedOut set).
    QByteArray Read();
    /// Copies up to capacity of the bytes now waiting into buffer; returns the
    /// count copied.
    qsizetype ReadRaw(char *buffer, qsizetype capacity);
    /// Writes all of data, opening the port on demand; true when all was written.
    bool Write(const QByteArray &data);
    bool WriteRaw(const char *data, qsizetype size);
    /// True when the open device has gone away since the last exchange; the
    /// port is then closed (hungUp), to be opened again on demand.
    bool CheckHangUp();
    /// Lets the operator choose among the ports that open; true when one was chosen.
    bool Pick();

    /// The terminator that a notation stands for (see EndOfResponse).
    static QByteArray endOfResponseRaw(const QByteArray &notation);

signals:
    /// A reply did not arrive in time (raised only with AllowEvents on).
    void OnTimeout();

    // Link events, raised in every configuration.
    /// A terminated read completed in time.
    void replyReceived();
    /// A terminated read ran out of time (the device is still there).
    void timedOut();
    /// The device went away; the port was closed.
    void hungUp();
    /// The port opened again after a hang-up.
    void reopened();
    /// The "Error opening" box is about to show (true) or was answered
    /// (false): its text names no reason, so a listener can say it beside it.
    void openErrorShown(bool showing);

private:
    enum class Wait { Complete, Deadline, HangUp };
    using Clock = std::chrono::steady_clock;

    bool openDevice();
    void configure();
    void reopenIfOpen();
    Wait collect(QByteArray &result, Clock::time_point deadline);
    bool appendWaiting(QByteArray &result, int count);
    enum class Take { Some, Nothing, Zero, HangUp };
    Take takeAvailable(QByteArray &result);
    void keepRead(QByteArray &result, qsizetype got);

    bool FAllowEvents = false;
    int FBaudRate = 9600;
    THandshake FHandshake = hsNone;
    TParity FParity = parNone;
    QByteArray FEndOfResponse;
    QByteArray FEndOfResponseRaw;
    int FPortHandle = -1;
    bool FPortInUse = false;
    int FPortNumber = 1;
    std::unique_ptr<TformPickPort> FPickPortDlg;
    quint32 FResponseTime = 1000;
    bool FShowErrors = true;
    bool FTimedOut = false;
    const QByteArray FVersion = QByteArrayLiteral("2.0.2");

    QByteArray readBuffer;       // reused within a read
    bool overflowed = false;     // bytes past kMaxReply were dropped
    QByteArray droppedTail;      // last dropped bytes, for a terminator split there
    bool terminatorSeen = false; // in the dropped bytes

    // Why the last open failed, for the scan's report and the picker.
public:
    /// PortStatus::Opened after a successful open; otherwise why it failed.
    PortStatus LastOpenStatus() const { return m_openStatus; }
    /// The system's error number behind LastOpenStatus (0 when none).
    int LastOpenError() const { return m_openError; }
    /// The finding for the last open of Port, with who holds a busy port.
    PortFinding LastOpenFinding() const;

private:
    bool openFailed(PortStatus status, int error);

    PortStatus m_openStatus = PortStatus::Opened;
    int m_openError = 0;

    // Link events
    void closeAfterHangUp();
    bool hungUpSinceOpen = false; // a later successful Open is a reopen
};
