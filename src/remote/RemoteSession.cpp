/*
 * Cuts one client's byte stream into lines, makes each either an exchange or an error line, and
 * collects the replies in arrival order. receive() fills m_pending; startExchange() hands out its
 * front line but leaves it queued until answer() removes it and adds the reply to m_output, which
 * takeOutput() empties. Error lines wait in the same queue and are written once they reach the
 * front with no exchange out, so they cannot overtake a reply.
 */
#include "remote/RemoteSession.h"

#include "protocol/CommandSet.h"

#include <algorithm>
#include <cctype>

namespace remote
{

std::string errorLine(LineError error)
{
    switch (error) {
    case LineError::TooLong:
        return "?remote line too long: over " + std::to_string(kMaxLineBytes) + " characters";
    case LineError::ControlCharacter:
        return "?remote control character in line";
    case LineError::NotAscii:
        return "?remote character outside ASCII in line";
    case LineError::NotEnded:
        return "?remote line not ended before the end of input";
    }
    return {};
}

std::string tooManyClientsLine()
{
    return "?remote too many clients: at most " + std::to_string(kMaxClients);
}

std::size_t Session::receive(std::string_view bytes)
{
    std::size_t taken = 0;
    // The queue is checked before each byte, so reading stops right after the LF that adds the
    // sixteenth line. The caller must offer the bytes not taken again. Error lines count too, as
    // they are flushed only after the loop.
    while (taken < bytes.size() && m_pending.size() < kMaxPendingLines) {
        const char c = bytes[taken++];
        if (c == '\n') {
            endLine();
            continue;
        }
        if (m_overlong)
            continue; // dropped up to the line's end, which answers it
        m_partial.push_back(c);
        // One byte over for the CR of a CR LF end.
        if (m_partial.size() > kMaxLineBytes + 1) {
            // Reached at byte 1026, since 1024 characters and a CR still fit. The buffer is freed,
            // so a line that never ends holds no memory.
            m_overlong = true;
            m_partial.clear();
            m_partial.shrink_to_fit();
        }
    }
    flushErrors();
    return taken;
}

void Session::endLine()
{
    std::string line;
    line.swap(m_partial);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    Item item;
    // The length is tested again because 1025 bytes without a CR get here with the flag unset.
    if (m_overlong || line.size() > kMaxLineBytes)
        item.error = errorLine(LineError::TooLong);
    else if (std::any_of(line.begin(), line.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        item.error = errorLine(LineError::ControlCharacter);
    else if (std::any_of(line.begin(), line.end(),
                         [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        item.error = errorLine(LineError::NotAscii);
    else
        item.line = std::move(line);
    m_overlong = false;
    m_pending.push_back(std::move(item));
}

void Session::endInput()
{
    if (m_partial.empty() && !m_overlong)
        return;
    m_partial.clear();
    m_overlong = false;
    m_pending.push_back({{}, errorLine(LineError::NotEnded)});
    flushErrors();
}

void Session::flushErrors()
{
    // An error line answers at once, but only in its turn.
    while (!m_out && !m_pending.empty() && !m_pending.front().error.empty()) {
        m_output += m_pending.front().error + '\n';
        m_pending.pop_front();
    }
}

bool Session::wantsInput(std::size_t unsentBytes) const
{
    return m_pending.size() < kMaxPendingLines && unsentBytes + m_output.size() < kMaxUnsentBytes;
}

std::optional<std::string> Session::startExchange(std::size_t unsentBytes)
{
    flushErrors();
    // Replies it does not take are not made: the instrument waits, not memory.
    if (m_out || m_pending.empty() || unsentBytes + m_output.size() >= kMaxUnsentBytes)
        return std::nullopt;
    m_out = true;
    return m_pending.front().line;
}

void Session::answer(const std::string &reply)
{
    // With no line out, the pop below would drop a line that was never sent.
    if (!m_out)
        return;
    m_out = false;
    m_pending.pop_front();
    m_output += reply + '\n';
    flushErrors();
}

std::string Session::takeOutput()
{
    std::string out;
    out.swap(m_output);
    return out;
}

} // namespace remote
