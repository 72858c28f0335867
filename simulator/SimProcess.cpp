/*
 * Runs the simulator as a child QProcess and turns its output into something a test can check.
 * start() ends any earlier run, builds the arguments and blocks until the child prints a full line
 * on stdout; that line becomes the device path. stop() and errorOutput() both drain stderr into
 * one buffer, which lasts until the next start(). Received lines are read back from the transcript
 * file, not from the process.
 */
#include "simulator/SimProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sim
{

namespace
{

using namespace std::chrono_literals;

constexpr auto kStopTimeout = 3s;
constexpr auto kPollStep = 20ms;
// "HH:MM:SS.mmm " in front of every transcript line.
constexpr int kStampWidth = 13;

} // namespace

SimProcess::~SimProcess()
{
    stop();
}

QString SimProcess::program() const
{
    if (!m_program.isEmpty())
        return m_program;
    const QString env = qEnvironmentVariable("VTLK40_SIM_PATH");
    if (!env.isEmpty())
        return env;
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    for (const QString &candidate :
         {dir + QStringLiteral("/vtlk40-sim"), dir + QStringLiteral("/../vtlk40-sim")})
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    // A bare name leaves the search to PATH.
    return QStringLiteral("vtlk40-sim");
}

bool SimProcess::start(const QString &portDir, int com, const QStringList &extraArgs,
                       std::chrono::milliseconds timeout)
{
    // Must come before m_stderr is cleared, since stop() appends the old run's last output to it.
    stop();
    m_linkPath = QDir(portDir).filePath(QStringLiteral("COM%1").arg(com));
    m_devicePath.clear();
    m_stderr.clear();
    QStringList args{QStringLiteral("--port-dir"), portDir, QStringLiteral("--com"),
                     QString::number(com)};
    // With {"--transcript", "a.txt"}, t is 0 and a.txt is remembered; a trailing "--transcript"
    // without a value gets the default path.
    const qsizetype t = extraArgs.indexOf(QStringLiteral("--transcript"));
    if (t >= 0 && t + 1 < extraArgs.size()) {
        m_transcriptPath = extraArgs[t + 1];
    } else {
        m_transcriptPath = QDir(portDir).filePath(QStringLiteral("COM%1-transcript.txt").arg(com));
        args << QStringLiteral("--transcript") << m_transcriptPath;
    }
    args << extraArgs;

    m_process.start(program(), args);
    if (!m_process.waitForStarted(int(timeout.count())))
        return false;
    // The first stdout line is the device, printed once the link exists.
    const QDeadlineTimer deadline(timeout);
    // Short waits let the loop notice an early exit. The deadline starts after waitForStarted(),
    // so both waits together may take twice the timeout.
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()) {
            stop();
            return false;
        }
        m_process.waitForReadyRead(int(kPollStep.count()));
    }
    m_devicePath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return QFileInfo(m_linkPath).isSymLink();
}

void SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(int(std::chrono::milliseconds(kStopTimeout).count()))) {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Reading empties QProcess's buffer, hence the append.
    m_stderr += QString::fromLocal8Bit(m_process.readAllStandardError());
}

bool SimProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QStringList SimProcess::transcriptLines() const
{
    QFile f(m_transcriptPath);
    QStringList lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    // "12:34:56.789 *IDN?" yields "*IDN?". A received empty line is exactly 13 characters and
    // stays as an empty string; the piece after the last newline is shorter and drops out.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.size() >= kStampWidth)
            lines << QString::fromLatin1(line.mid(kStampWidth));
    return lines;
}

QString SimProcess::errorOutput()
{
    m_stderr += QString::fromLocal8Bit(m_process.readAllStandardError());
    return m_stderr;
}

} // namespace sim
