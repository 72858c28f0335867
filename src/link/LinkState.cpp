#include "link/LinkState.h"

#include <cstdio>

std::string TimeOfDay::text() const
{
    const int day = 24 * 3600;
    const int s = ((seconds % day) + day) % day;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return buffer;
}

LinkAction LinkState::onEvent(LinkEvent event, TimeOfDay at)
{
    if (m_condition == LinkCondition::Demo)
        return LinkAction::None;
    const bool away = holdsExchanges();
    switch (event) {
    case LinkEvent::Reply:
        return LinkAction::None;
    case LinkEvent::Timeout:
        if (m_condition == LinkCondition::Connected) {
            m_condition = LinkCondition::NotAnswering;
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
        return away ? LinkAction::ReadBack : LinkAction::None;
    }
    return LinkAction::None;
}

void LinkState::enterDemo()
{
    m_condition = LinkCondition::Demo;
}

void LinkState::readBackEnded(ReadBackEnd end, int failed, bool reconnect)
{
    m_lastEnd = end;
    m_failed = end == ReadBackEnd::Complete ? 0 : failed;
    m_reconnected = reconnect;
}

std::string LinkState::text() const
{
    switch (m_condition) {
    case LinkCondition::NotAnswering:
        return "not answering since " + m_since.text();
    case LinkCondition::Unplugged:
        return "unplugged — waiting for the instrument";
    case LinkCondition::Demo:
        return "demonstration mode";
    case LinkCondition::Connected:
        break;
    }
    switch (m_lastEnd) {
    case ReadBackEnd::Incomplete:
        return "incomplete read-back: " + std::to_string(m_failed) +
               (m_failed == 1 ? " setting" : " settings") + " not read";
    case ReadBackEnd::NoAnswer:
        return "connected — settings not read yet";
    case ReadBackEnd::Complete:
        break;
    }
    return m_reconnected ? "reconnected — settings read back" : "connected";
}

std::string noAnswerMessage(int port, const std::string &device)
{
    return "No answer from COM" + std::to_string(port) + " (" + device +
           "). Check the cable and that the instrument is on.";
}
