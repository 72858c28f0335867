#pragma once
// Another local user on the same machine: what "nobody" can plant in a shared
// folder. Works when the tests run as root with runuser at hand; a test that
// needs it skips otherwise and says why.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

/// Why "nobody" cannot be used here; empty when it can.
inline QString otherUserUnavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to act as the user nobody");
    if (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
        return QStringLiteral("runuser is not installed");
    return {};
}

/// Runs program with arguments as the user nobody; true when it exited 0.
inline bool runAsNobody(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                                   QStringLiteral("--"), program} +
                                           arguments);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

/// A folder like /tmp: anyone may add entries, only their owner remove them.
/// Made inside dir, which is opened to others for the time of the test.
inline QString sharedFolder(const QTemporaryDir &dir,
                            const QString &name = QStringLiteral("shared"))
{
    const QString path = QDir(dir.path()).filePath(name);
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(path).constData(), 01777);
    return path;
}
