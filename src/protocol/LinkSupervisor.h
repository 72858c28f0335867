#pragma once

// The supervision of the link to the instrument, apart from any window: what
// the port's own events say (LinkState), the probe that finds a silent
// instrument again, the identification that tells whether it is the one found
// before, the read-back every reconnect asks for, a line whose replies come
// back echoed, and the instrument followed to another port when it returns
// under another name. The window binds to it: it shows state() and runs the
// read-back when readBackNeeded() is raised.
//
// The decisions are plain functions, table-tested; the class only does the
// exchanges they call for.

#include "link/LinkState.h"
#include "protocol/Identity.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

class TZRComPort;
enum class ReplyFault;

// ---------------------------------------------------------------------------
// Decisions
// ---------------------------------------------------------------------------

/// What the probe does on one tick of the poll while the instrument is silent.
enum class ProbeStep {
    Wait,       ///< questions are still out and may yet be answered: ask nothing
    SettleLate, ///< every question was answered and an identification is among the late replies
    Ask,        ///< ask for the identification now
};
struct ProbeDecision {
    ProbeStep step = ProbeStep::Ask;
    int unanswered = 0; ///< questions still out after the late replies counted
};
/// unanswered: questions written and not yet answered; lateReplies: the late
/// reply lines drained now; identityAmongLate: one of them identifies an
/// instrument; sinceHeard: since the line last said anything; forgetAfter:
/// how long an unanswered question is still owed.
ProbeDecision decideProbe(int unanswered, int lateReplies, bool identityAmongLate,
                          std::chrono::milliseconds sinceHeard,
                          std::chrono::milliseconds forgetAfter);

/// Ports worth asking for an instrument that left port `left`: present now
/// and not when it left, not in notNow (being asked, or asked too lately),
/// those asked least often before (then the lowest) first, at most `limit`.
QList<int> movedPortCandidates(int left, const QSet<int> &presentWhenLeft,
                               const QSet<int> &presentNow, int limit,
                               const QHash<int, int> &askedBefore = {},
                               const QSet<int> &notNow = {});

/// Whether an identification heard on another port is the instrument known:
/// the same model and serial number (an unknown serial number matches nothing).
bool sameInstrument(const TIdentity &known, const TIdentity &heard);

/// "moved from COM4 to COM7"
std::string movedNote(const QString &from, const QString &to);

/// "K40, serial number 40123"
QString instrumentName(const TIdentity &identity);

// ---------------------------------------------------------------------------
// The supervisor
// ---------------------------------------------------------------------------

class TLinkSupervisor : public QObject
{
    Q_OBJECT
public:
    explicit TLinkSupervisor(QObject *parent = nullptr);
    ~TLinkSupervisor() override;

    /// Watches port's link events and the replies of every exchange;
    /// nullptr lets go of it (the program ends).
    void attach(TZRComPort *port);
    const LinkState &state() const { return m_link; }

    /// Off while the start-up scans ports, which are no link yet.
    void setWatching(bool on) { m_watching = on; }
    void enterDemo();
    /// Another model answers where the instrument was.
    void otherInstrument(const QString &model);

    /// A read-back is owed before anything else may reach the instrument.
    bool readBackDue() const { return m_readBackDue; }
    /// Nothing but the probe and the due read-back may talk to the instrument.
    bool holdsExchanges() const { return m_link.holdsExchanges() || m_readBackDue; }

    /// Before a read-back: opens an unplugged port again, puts an echoing
    /// line right and probes a silent instrument; false when it still does
    /// not answer. The read-back then is the one that was due.
    bool prepareForReadBack();
    /// Set around the read-back's identification: the port opening again
    /// during it asks for no second read-back.
    void setIdentifying(bool on) { m_identifying = on; }
    /// Records how a read-back ended; failed counts the queries without a
    /// usable reply; replacedBy names another instrument now read.
    void readBackEnded(ReadBackEnd end, int failed, bool reconnect,
                       const std::string &replacedBy = {});
    /// The status poll's tick; true while the link is held (the poll must
    /// not ask the instrument as usual).
    bool serveHeld();

    /// Asks the instrument who it is, now (one identification exchange);
    /// nothing when it cannot be asked or gives no identification.
    std::optional<TIdentity> identifyNow();

signals:
    /// The state, or what is held, changed: the status line and the lock follow.
    void changed();
    /// The link is back: the window reads the instrument back before
    /// anything else (raised at once from serveHeld, later otherwise).
    void readBackNeeded();
    /// Something the operator should read once.
    void notice(const QString &text);

private:
    void onLinkEvent(LinkEvent event);
    void onReplyFault(ReplyFault fault);
    void applyHold();
    void askForReadBack();
    bool probe();
    void settleThenConfirm(const TIdentity &heard);
    bool identityHeard(const TIdentity &heard);
    void putFramingBack();
    void rememberDevice();
    /// The ports there now, each with the device it names (links resolved):
    /// a port whose device changed since is another port.
    QHash<int, QString> presentPorts() const;
    bool followMove();
    enum class Answer { Same, Other, Silent, Waiting };
    Answer askPort(int number, const TIdentity &known);
    // A port asked who it is; its answer is read at the next polls, so a
    // slow instrument is found without the window waiting for it.
    struct PortAsk {
        std::unique_ptr<TZRComPort> port;
        std::chrono::steady_clock::time_point at;
        QByteArray got;
    };
    bool startAsk(int number);
    Answer collectAsk(PortAsk &ask, const TIdentity &known);
    bool lendNumber(int number, const TIdentity &known);
    void moveTo(int number);

    TZRComPort *m_port = nullptr;
    LinkState m_link;
    bool m_watching = true;
    bool m_readBackDue = false;
    bool m_identifying = false;
    bool m_settling = false;
    bool m_echoSeen = false;    // replies came back echoed: the echo is put off first
    bool m_puttingBack = false; // the echo's own off lines are being sent
    int m_unanswered = 0;       // questions written while silent, not yet answered
    std::chrono::steady_clock::time_point m_lastHeard;

    // Following the instrument to another port.
    int m_leftPort = 0;           // the port it was on when it went away
    QHash<int, QString> m_presentBefore; // noted while connected
    std::chrono::steady_clock::time_point m_presentAt;
    QHash<int, QString> m_presentWhenLeft; // ports there then, or asked since and
                                           // not it, each with its device then
    // New ports asked that were not it (silent, or another instrument), and
    // when they answered so: asked again later, less and less often.
    struct PortAsked {
        int times = 0;
        bool other = false; ///< the last answer named another instrument
        std::chrono::steady_clock::time_point at;
    };
    QHash<int, PortAsked> m_notIt;
    void notIt(int number, bool other);
    std::map<int, PortAsk> m_asks; // ports asked, their answers awaited
    QString m_byIdPath;           // its lasting name, while it was here
    std::string m_moveNote;       // "moved from COM4 to COM7", until read back
};
