#include "persistence/ReplaceFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

bool replaceFile(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    const QFileInfo target(path);
    // Created with a name of its own (O_EXCL): nothing else can be there.
    QTemporaryFile fresh(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                         QStringLiteral(".XXXXXX"));
    if (!fresh.open() || !write(fresh) || !fresh.flush() || ::fsync(fresh.handle()) != 0)
        return false;
    // As an ordinary new file would be, not private as a temporary one is.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fresh.handle(), 0666 & ~mask) != 0)
        return false;
    fresh.close();
    if (std::rename(QFile::encodeName(fresh.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return false;
    fresh.setAutoRemove(false);
    return true;
}
