#include "link/CommLog.h"

#include "platform/NumberFormat.h"
#include "platform/Platform.h"

CommLog::CommLog(const QString &fileName) : file(fileName) {}

CommLog::~CommLog()
{
    close();
}

QString CommLog::headerLine()
{
    return QStringLiteral("K40 Communication Log File ") +
           dateCommaLongTime(QDateTime::currentDateTime());
}

bool CommLog::start()
{
    close();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !put(headerLine())) {
        close();
        return false;
    }
    return true;
}

void CommLog::close()
{
    if (file.isOpen())
        file.close();
}

bool CommLog::put(const QString &line)
{
    const QByteArray bytes = line.toLatin1() + "\r\n";
    return file.write(bytes) == bytes.size() && file.flush();
}

void CommLog::writeLine(const QString &line)
{
    if (!file.isOpen() || put(line))
        return;
    // A full disk or a vanished medium: stop rather than fail on every exchange.
    close();
    LoggingEnabled = false;
    platform().showMessage(kLogCannotBeWritten);
    if (onWriteFailed)
        onWriteFailed();
}

bool ToggleLogging(CommLog &log)
{
    LoggingEnabled = !LoggingEnabled;
    if (!LoggingEnabled) {
        log.close();
        return false;
    }
    if (!log.start()) {
        platform().showMessage(kLogCannotBeWritten);
        LoggingEnabled = false;
    }
    return LoggingEnabled;
}
