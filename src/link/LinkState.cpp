/*
 * Keeps one link condition and a record of the last read-back, and turns both into the status
 * text. Link events enter through onEvent, whose result tells the owner when to read the
 * instrument back; how that went comes in through readBackEnded. The two records change
 * independently: an event leaves the read-back result alone, and the end of a read-back leaves the
 * condition alone. The free functions at the end compare identifications and build messages
 * without touching this state.
 */
#include "link/LinkState.h"

#include <cstdio>

std::string TimeOfDay::text() const
{
    const int day = 24 * 3600;
    // The second remainder brings negative values into the day as well: -1 becomes 86399, shown as
    // 23:59:59, and 90000 becomes 3600, shown as 01:00:00.
    const int s = ((seconds % day) + day) % day;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return buffer;
}

LinkAction LinkState::onEvent(LinkEvent event, TimeOfDay at)
{
    if (m_condition == LinkCondition::Demo)
        return LinkAction::None;
    // Taken before the switch, because Confirmed overwrites the condition it is derived from.
    const bool away = holdsExchanges();
    switch (event) {
    case LinkEvent::Reply:
        return LinkAction::None;
    case LinkEvent::Timeout:
        // Another instrument that stops answering is still not the one wanted.
        if (m_condition == LinkCondition::Connected) {
            m_condition = LinkCondition::NotAnswering;
            // Set only on the step out of Connected, so repeated timeouts keep the time of the
            // first: 12:01:07, then 12:01:20, still shows 12:01:07.
            m_since = at;
        }
        return LinkAction::None;
    case LinkEvent::HangUp:
        m_condition = LinkCondition::Unplugged;
        return LinkAction::None;
    case LinkEvent::Reopened:
        // Reopened while connected: the port closed and opened again between
        // two exchanges, so the instrument may have restarted all the same.
        m_condition = LinkCondition::Connected;
        return LinkAction::ReadBack;
    case LinkEvent::Confirmed:
        m_condition = LinkCondition::Connected;
        // A confirmation while already Connected asks for nothing; one that ends a held condition
        // asks for a full read-back.
        return away ? LinkAction::ReadBack : LinkAction::None;
    }
    return LinkAction::None;
}

void LinkState::enterDemo()
{
    m_condition = LinkCondition::Demo;
}

void LinkState::otherInstrument(const std::string &model, int port)
{
    if (m_condition == LinkCondition::Demo)
        return;
    m_condition = LinkCondition::OtherInstrument;
    m_otherModel = model;
    m_otherPort = port;
}

void LinkState::readBackEnded(ReadBackEnd end, int failed, bool reconnect,
                              const std::string &replacedBy)
{
    m_lastEnd = end;
    m_failed = end == ReadBackEnd::Complete ? 0 : failed;
    m_reconnected = reconnect;
    // Overwritten on every call, so a read-back ended without a note clears the earlier one.
    m_replacedBy = replacedBy;
}

std::string LinkState::text() const
{
    const std::string incomplete = "incomplete read-back: " + std::to_string(m_failed) +
                                   (m_failed == 1 ? " setting" : " settings") + " not read";
    // A read-back cut short by the silence or the hang-up is still named,
    // first (the line is short): the panel shows controls never read.
    const bool cut = m_lastEnd == ReadBackEnd::Incomplete;
    switch (m_condition) {
    case LinkCondition::NotAnswering:
        return cut ? incomplete + " · not answering since " + m_since.text()
                   : "not answering since " + m_since.text();
    case LinkCondition::Unplugged:
        return cut ? incomplete + " · unplugged" : "unplugged — waiting for the instrument";
    case LinkCondition::OtherInstrument:
        return "another instrument (" + m_otherModel + ") on COM" + std::to_string(m_otherPort) +
               " — not used";
    case LinkCondition::Demo:
        return "demonstration mode";
    case LinkCondition::Connected:
        break;
    }
    // Reached only while Connected; the other conditions have returned above.
    switch (m_lastEnd) {
    case ReadBackEnd::Incomplete:
        return incomplete;
    case ReadBackEnd::NoAnswer:
        return "connected — settings not read yet";
    case ReadBackEnd::Complete:
        break;
    }
    // The note about a replaced instrument takes precedence over the reconnect text, and shows
    // only after a complete read-back.
    if (!m_replacedBy.empty())
        return m_replacedBy;
    return m_reconnected ? "reconnected — settings read back" : "connected";
}

IdentityMatch matchIdentity(const std::string &knownModel, int knownSerial,
                            const std::string &heardModel, int heardSerial)
{
    // Tested before the known model, so a reply without a model gives None even when nothing is
    // known yet.
    if (heardModel.empty())
        return IdentityMatch::None;
    // Nothing known yet (a port picked at start that did not answer then):
    // whatever answers is what the operator chose.
    if (knownModel.empty())
        return IdentityMatch::Same;
    if (heardModel != knownModel)
        return IdentityMatch::OtherModel;
    return heardSerial == knownSerial ? IdentityMatch::Same : IdentityMatch::OtherSerial;
}

std::string otherSerialNote(const std::string &model, int serial, int port)
{
    return "another " + model + ", serial " + std::to_string(serial) + ", on COM" +
           std::to_string(port);
}

std::string noAnswerMessage(int port, const std::string &device)
{
    return "No answer from COM" + std::to_string(port) + " (" + device +
           "). Check the cable and that the instrument is on.";
}
