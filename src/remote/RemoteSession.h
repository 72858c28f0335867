#pragma once

// One client of the command socket, in plain C++: the bytes it sent cut into
// lines, each line either an exchange with the instrument or an error line,
// and the replies given back in the order the lines came.
//
//   bytes in                          | reply (LF ended)
//   ----------------------------------+----------------------------------------
//   "*IDN?\n" or "*IDN?\r\n"          | the instrument's reply to "*IDN?"
//   a line over kMaxLineBytes         | "?remote line too long: over 1024 characters"
//   a control byte (not the CR of CRLF)| "?remote control character in line"
//   a byte outside ASCII              | "?remote character outside ASCII in line"
//   text after the last LF at the end | "?remote line not ended before the end of input"
//   any line while the link is held   | the panel's reason ("?link not answering")
//
// The instrument's lines are ASCII: anything else (UTF-8 text, a right-to-left
// mark that hides what a line says) is refused, not passed on as raw bytes.
// A client that ends its input (a half-close, as "socat -t" or a shell pipe
// does) still gets every line it sent before answered, in order; only then
// is the connection closed. A fragment with no line end is never sent: it
// may be a line cut short.
//
// A line is sent only after the reply to the one before it was given back, so
// a client has at most one exchange out and its replies never overtake each
// other. A client that sends faster than it reads is no longer read once
// kMaxPendingLines wait or kMaxUnsentBytes of replies wait for it to take them
// (counted by the server in the kernel's send queue too): the system's socket
// buffers then hold it back, and nothing here grows.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace remote
{

inline constexpr std::size_t kMaxLineBytes = 1024;  ///< what the instrument takes
inline constexpr std::size_t kMaxPendingLines = 16; ///< lines read, not yet answered
inline constexpr std::size_t kMaxUnsentBytes = 64 * 1024;
inline constexpr int kMaxClients = 8;
inline constexpr unsigned short kDefaultPort = 5025;

/// Error lines of the socket itself; the link's own come from the panel.
enum class LineError { TooLong, ControlCharacter, NotAscii, NotEnded };
std::string errorLine(LineError error);
/// Sent to a client over the limit before its connection is closed.
std::string tooManyClientsLine();

class Session
{
public:
    /// Takes bytes the client sent, at most up to the end of the line that
    /// fills the pending lines; returns how many it took (the rest waits).
    std::size_t receive(std::string_view bytes);
    /// Whether more bytes should be read: few lines wait, and the client
    /// takes its replies (unsentBytes: replies written but not yet taken).
    bool wantsInput(std::size_t unsentBytes) const;

    /// The next line to send to the instrument, once the one before was
    /// answered; it is then out until answer().
    std::optional<std::string> startExchange(std::size_t unsentBytes);
    /// The reply to the line out.
    void answer(const std::string &reply);
    bool exchangeOut() const { return m_out; }

    /// The reply lines ready to go to the client (each LF ended), taken.
    std::string takeOutput();

    std::size_t pendingLines() const { return m_pending.size(); }

    /// The client sent its last byte: a fragment after the last line end is
    /// answered with an error line in its turn.
    void endInput();
    /// Every line taken was answered and the replies taken by takeOutput().
    bool finished() const { return m_pending.empty() && !m_out && m_output.empty(); }

private:
    struct Item {
        std::string line;  // the line for the instrument, or
        std::string error; // the error line that answers it
    };
    void endLine();
    void flushErrors();

    std::string m_partial;
    bool m_overlong = false; // the line being read passed the limit
    std::deque<Item> m_pending;
    bool m_out = false;
    std::string m_output;
};

} // namespace remote
