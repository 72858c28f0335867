#pragma once

// What the panel knows about its link to the instrument, fed only by the link
// layer's own events. Plain C++: the status line and the window bind to it.
//
//   condition     | entered by                           | left by
//   --------------+--------------------------------------+------------------------------
//   Connected     | start; Reopened; Confirmed           | Timeout, HangUp
//   NotAnswering  | Timeout (since = its time of day)    | Confirmed, HangUp, Reopened
//   Unplugged     | HangUp                               | Reopened, Confirmed
//   OtherInstrument | otherInstrument() (another model)  | Confirmed, HangUp, Reopened
//   Demo          | enterDemo()                          | never
//
// Leaving NotAnswering or Unplugged for Connected asks for a full read-back:
// the instrument may have been power-cycled, so the panel shows nothing of
// what it had until the instrument has been read again. A plain reply never
// ends NotAnswering: after a timeout a reply may be a late answer to an older
// question, and only the probe (an identification matching the known one)
// confirms that question and answer are paired again.

#include <string>

enum class LinkCondition { Connected, NotAnswering, Unplugged, OtherInstrument, Demo };

enum class LinkEvent {
    Reply,     ///< a complete reply arrived
    Timeout,   ///< an exchange ran out of time
    HangUp,    ///< the device went away; the port was closed
    Reopened,  ///< the port opened again after a hang-up
    Confirmed, ///< the probe's identification matched: exchanges pair up again
};

/// What the owner must do after an event.
enum class LinkAction { None, ReadBack };

/// How a read-back ended.
enum class ReadBackEnd {
    Complete,   ///< every query answered
    Incomplete, ///< some queries failed; their controls were left as they were
    NoAnswer,   ///< the first queries got no answer: stopped, nothing changed
};

/// Seconds since midnight, local time.
struct TimeOfDay {
    int seconds = 0;
    static TimeOfDay of(int h, int m, int s) { return {h * 3600 + m * 60 + s}; }
    /// "hh:mm:ss"
    std::string text() const;
};

class LinkState
{
public:
    LinkCondition condition() const { return m_condition; }
    /// Applies one event; ReadBack when the link came back.
    LinkAction onEvent(LinkEvent event, TimeOfDay at);
    /// No instrument: nothing changes the condition any more.
    void enterDemo();
    /// Another model answers where the instrument was: it is not used, and
    /// only the probe talks to it until the instrument found before is back.
    void otherInstrument(const std::string &model, int port);

    /// While true nothing but the probe and the reconnecting read-back may
    /// talk to the instrument: a silent one would make each exchange wait.
    bool holdsExchanges() const
    {
        return m_condition == LinkCondition::NotAnswering ||
               m_condition == LinkCondition::Unplugged ||
               m_condition == LinkCondition::OtherInstrument;
    }
    /// Since when the instrument has not answered (valid while NotAnswering).
    TimeOfDay silentSince() const { return m_since; }

    /// Records how a read-back ended; failed counts the queries without a
    /// usable reply. reconnect: the read-back that follows a ReadBack action.
    /// replacedBy: what the operator must be told about the instrument now
    /// read ("another K40, serial 99999, on COM5"), empty when it is the one
    /// found before.
    void readBackEnded(ReadBackEnd end, int failed, bool reconnect,
                       const std::string &replacedBy = {});
    /// Whether the last read-back read every setting (the settings image is
    /// then the instrument's; Save Settings To File relies on it).
    bool lastReadBackComplete() const { return m_lastEnd == ReadBackEnd::Complete; }
    ReadBackEnd lastReadBack() const { return m_lastEnd; }
    int lastReadBackFailed() const { return m_failed; }

    /// The state part of the status line: "connected", "not answering since
    /// 12:01:07", "unplugged — waiting for the instrument", "demonstration
    /// mode", "another instrument (X99) on COM5 — not used", or while
    /// connected a note on the last read-back ("reconnected — settings read
    /// back", "incomplete read-back: 3 settings not read"); an incomplete
    /// read-back is named after a held condition too.
    std::string text() const;

private:
    LinkCondition m_condition = LinkCondition::Connected;
    TimeOfDay m_since;
    ReadBackEnd m_lastEnd = ReadBackEnd::Complete;
    int m_failed = 0;
    bool m_reconnected = false; // the last read-back followed a reconnect
    std::string m_replacedBy;
    std::string m_otherModel;
    int m_otherPort = 0;
};

/// How an identification heard on the link compares with the one known.
enum class IdentityMatch {
    Same,        ///< model and serial number as known (or nothing known yet)
    OtherSerial, ///< the same model with another serial number: read back, said plainly
    OtherModel,  ///< another model: not used
    None,        ///< no identification (no model in the reply)
};
IdentityMatch matchIdentity(const std::string &knownModel, int knownSerial,
                            const std::string &heardModel, int heardSerial);

/// "another K40, serial 99999, on COM5"
std::string otherSerialNote(const std::string &model, int serial, int port);

/// "No answer from COM1 (/dev/ttyS0). Check the cable and that the instrument is on."
std::string noAnswerMessage(int port, const std::string &device);
