#pragma once

#include "link/Communication.h"

#include <QFile>

#include <functional>

/// The message shown when the log file cannot be created or written.
inline const QString kLogCannotBeWritten = QStringLiteral(
    "Log file cannot be written to. Please run program from writable location. Logging will be "
    "disabled.");

/**
 * The communication log file: created anew by start() with its header line,
 * then one 8-bit line per writeLine, ended by CR LF and flushed at once so a
 * crash loses nothing. A relative name lies in the current directory at the
 * moment logging is switched on.
 *
 * The name is fixed and its folder may be writable by others: a symbolic
 * link, a hard link (a file with a second name), another user's file or
 * anything but a plain file under it is refused (refusal() says why), so that
 * switching logging on never empties another file nor logs into one that
 * someone else can read.
 */
class CommLog : public LogSink
{
public:
    explicit CommLog(const QString &fileName = QStringLiteral("VTLK40LogFile.txt"));
    ~CommLog() override;

    QString fileName() const { return m_name; }
    bool isOpen() const { return file.isOpen(); }
    /// Creates the file (emptying an existing one) and writes the header line;
    /// false when that fails (the file is then closed).
    bool start();
    /// Why the last start() refused the name (a link, not a plain file);
    /// empty when it failed for another reason or did not fail.
    QString refusal() const { return m_refusal; }
    void close();
    /// Appends one line. A line that cannot be written switches logging off,
    /// shows kLogCannotBeWritten and calls onWriteFailed.
    void writeLine(const QString &line) override;

    /// "K40 Communication Log File " + short date + "," + hh:mm:ss.
    static QString headerLine();

    /// Called after a write failure switched logging off (to clear a check mark).
    std::function<void()> onWriteFailed;

private:
    bool put(const QString &line);
    bool openFile();

    const QString m_name;
    QFile file;
    QString m_refusal;
};

/**
 * The body of the "Logging Enabled" menu item: inverts LoggingEnabled; when
 * it becomes on, starts the log file, and if that fails shows
 * kLogCannotBeWritten (or the log's refusal()) and switches logging off
 * again. When it becomes off the file is closed (kept as it is). Returns the
 * new LoggingEnabled, for the check mark.
 */
bool ToggleLogging(CommLog &log);
