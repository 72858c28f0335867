#include "persistence/SettingsFile.h"

#include "persistence/ReplaceFile.h"
#include "persistence/SettingsImage.h"
#include "protocol/CommandLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString shownName(const QString &fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

QString fileError(const char *what, const QString &fileName, const QString &reason)
{
    return QStringLiteral("Cannot %1 file \"%2\". %3")
        .arg(QLatin1StringView(what), shownName(fileName), reason);
}

QString systemError(int osError)
{
    return QString::fromLocal8Bit(std::strerror(osError));
}

QString tooLarge()
{
    return QStringLiteral("It is larger than %1 bytes, more than a settings file can be.")
        .arg(kSettingsFileMaxBytes);
}

bool isRefusedControl(unsigned char c)
{
    return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f;
}

// Up to one byte more than a settings file may hold, so that a file that grew
// after it was measured is still found too large.
bool readAtMostLimit(int fd, QByteArray &bytes, int &osError)
{
    bytes.resize(kSettingsFileMaxBytes + 1);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            osError = errno;
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return true;
}

} // namespace

QStringList settingsFileLines(const QByteArray &bytes)
{
    // Each byte one character, so that a file replays byte for byte.
    return splitCommandLines(QString::fromLatin1(bytes));
}

QString settingsFileTextProblem(const QByteArray &bytes)
{
    if (bytes.size() > kSettingsFileMaxBytes)
        return tooLarge();
    // Lines are counted as settingsFileLines() splits them.
    qsizetype line = 1;
    qsizetype lineLength = 0;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < size && bytes.at(i + 1) == '\n')
                ++i;
            ++line;
            lineLength = 0;
            continue;
        }
        if (isRefusedControl(c)) {
            return QStringLiteral("It is not a text file: line %1 holds the control character %2.")
                .arg(line)
                .arg(int(c));
        }
        if (++lineLength > kSettingsFileMaxLine) {
            return QStringLiteral("Line %1 is longer than %2 characters, more than a command line "
                                  "can be.")
                .arg(line)
                .arg(kSettingsFileMaxLine);
        }
    }
    return {};
}

bool readSettingsFile(const QString &fileName, QStringList &lines, QString &error)
{
    lines.clear();
    // Non-blocking, so that a FIFO cannot hold the program in open(); what
    // the name turns out to be is then asked of the open file itself.
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = fileError("open", fileName, systemError(errno));
        return false;
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info {
    };
    if (::fstat(fd, &info) != 0) {
        error = fileError("open", fileName, systemError(errno));
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = fileError("open", fileName, QStringLiteral("It is a folder."));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = fileError("open", fileName,
                          QStringLiteral("It is not a regular file, so it is no settings file."));
        return false;
    }
    if (info.st_size > kSettingsFileMaxBytes) {
        error = fileError("read", fileName, tooLarge());
        return false;
    }
    QByteArray bytes;
    int osError = 0;
    if (!readAtMostLimit(fd, bytes, osError)) {
        error = fileError("read", fileName, systemError(osError));
        return false;
    }
    if (const QString problem = settingsFileTextProblem(bytes); !problem.isEmpty()) {
        error = fileError("read", fileName, problem);
        return false;
    }
    lines = settingsFileLines(bytes);
    return true;
}

bool writeSettingsFile(const QString &fileName, const QStringList &lines, QString &error)
{
    const QByteArray bytes = settingsFileBytes(lines);
    // Renamed over the name rather than written through it: a link planted
    // there by someone else is replaced, and the file it names left alone.
    QString reason;
    if (!replaceFile(
            fileName, [&bytes](QIODevice &file) { return file.write(bytes) == bytes.size(); },
            &reason)) {
        error = fileError("write", fileName, reason);
        return false;
    }
    return true;
}

QString withDefaultSuffix(const QString &fileName, const QString &suffix)
{
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.suffix().isEmpty() || info.exists())
        return fileName;
    return fileName + QLatin1Char('.') + suffix;
}
