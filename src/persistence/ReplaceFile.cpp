/*
 * Fills a hidden temporary file in the target's own folder, flushes it to disk, gives it ordinary
 * permissions and only then renames it over the target. Staying in one folder keeps both names on
 * one file system, which rename() needs. Any failure before the rename returns early, and the
 * temporary file deletes itself.
 */
#include "persistence/ReplaceFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool replaceFile(const QString &path, const std::function<bool(QIODevice &)> &write, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const auto systemFail = [&fail](int osError, const QString &otherwise) {
        return fail(osError != 0 ? QString::fromLocal8Bit(std::strerror(osError)) : otherwise);
    };
    const QFileInfo target(path);
    // Created with a name of its own (O_EXCL): nothing else can be there.
    QTemporaryFile fresh(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                         QStringLiteral(".XXXXXX"));
    // Cleared so that an older error is not reported; if errno is still 0 after a failure, Qt's
    // own text is used.
    errno = 0;
    if (!fresh.open())
        return systemFail(errno, fresh.errorString());
    errno = 0;
    if (!write(fresh) || !fresh.flush() || ::fsync(fresh.handle()) != 0)
        return systemFail(errno, fresh.errorString());
    // As an ordinary new file would be, not private as a temporary one is.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this gives 0644.
    if (::fchmod(fresh.handle(), 0666 & ~mask) != 0)
        return systemFail(errno, QString());
    fresh.close();
    if (std::rename(QFile::encodeName(fresh.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return systemFail(errno, QString());
    // The temporary name is gone after the rename, so nothing is left to remove.
    fresh.setAutoRemove(false);
    return true;
}
