#include "link/CommLog.h"

#include "platform/NumberFormat.h"
#include "platform/Platform.h"

#include <QDateTime>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CommLog::CommLog(const QString &fileName) : m_name(fileName) {}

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
    m_refusal.clear();
    if (!openFile() || !put(headerLine())) {
        close();
        return false;
    }
    return true;
}

bool CommLog::openFile()
{
    const QString &name = m_name;
    // Not following a link at the name: it could point at any file of the
    // operator's, which would be emptied. Non-blocking: a FIFO under the
    // name must not hold the window.
    const int fd = ::open(QFile::encodeName(name).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    const auto refuse = [&](const QString &what) {
        m_refusal = QStringLiteral("Log file %1 %2. Please remove it or run program from "
                                   "another location. Logging will be disabled.")
                        .arg(QFileInfo(name).absoluteFilePath(), what);
        return false;
    };
    if (fd < 0)
        return errno == ELOOP ? refuse(QStringLiteral("is a symbolic link; the file it points to "
                                                      "was not touched"))
                              : false;
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(QStringLiteral("is not a plain file and was not touched"));
    }
    // Another user's file: they could read what is logged and change it.
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        return refuse(QStringLiteral("belongs to another user and was not touched"));
    }
    // Another name for the same file (a hard link) would be emptied with it.
    if (st.st_nlink > 1) {
        ::close(fd);
        return refuse(QStringLiteral("has another name (a hard link) and was not touched"));
    }
    // Emptied only now that it is known to be our own plain file.
    if (::ftruncate(fd, 0) != 0 ||
        !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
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
        platform().showMessage(log.refusal().isEmpty() ? kLogCannotBeWritten : log.refusal());
        LoggingEnabled = false;
    }
    return LoggingEnabled;
}
