#include "persistence/SettingsFile.h"

#include "persistence/SettingsImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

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

} // namespace

QStringList settingsFileLines(const QByteArray &bytes)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(QString::fromLatin1(bytes.mid(start, i - start)));
        if (c == '\r' && i + 1 < size && bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(QString::fromLatin1(bytes.mid(start)));
    return lines;
}

bool readSettingsFile(const QString &fileName, QStringList &lines, QString &error)
{
    lines.clear();
    QFile file(fileName);
    if (QFileInfo(fileName).isDir()) {
        error = fileError("open", fileName, QStringLiteral("It is a folder."));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = fileError("open", fileName, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = fileError("read", fileName, file.errorString());
        return false;
    }
    lines = settingsFileLines(bytes);
    return true;
}

bool writeSettingsFile(const QString &fileName, const QStringList &lines, QString &error)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        error = fileError("create", fileName, file.errorString());
        return false;
    }
    const QByteArray bytes = settingsFileBytes(lines);
    // commit() renames even when flushing its buffer failed, so the flush and
    // the size on disk are checked here before anything replaces the old file.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush() || file.size() != bytes.size()) {
        const int osError = errno;
        error = fileError("write", fileName,
                          osError != 0 ? QString::fromLocal8Bit(std::strerror(osError))
                                       : file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = fileError("write", fileName, file.errorString());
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
