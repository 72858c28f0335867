#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

namespace sim
{

/**
 * Runs the real vtlk40-sim binary for a test: starts it on DIR/COM<N> with a
 * transcript, waits until its link exists, and stops it again (also from the
 * destructor).
 *
 *     SimProcess sim;
 *     ASSERT_TRUE(sim.start(portDir, 5, {"--model", "K41"}));
 *     ... talk to portDir/COM5 ...
 *     EXPECT_EQ(sim.transcriptLines(), QStringList{"*IDN?"});
 *     sim.stop();
 *
 * The binary is the one named by setProgram(), else $VTLK40_SIM_PATH, else
 * vtlk40-sim beside the running executable or one folder up.
 */
class SimProcess
{
public:
    static constexpr std::chrono::milliseconds kStartTimeout{5000};

    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    void setProgram(const QString &path) { m_program = path; }
    QString program() const;

    /// Starts the simulator; extraArgs are further options. Unless they name
    /// a --transcript, one is written to portDir/COM<N>-transcript.txt.
    /// False when it did not start or its link did not appear in time.
    bool start(const QString &portDir, int com = 5, const QStringList &extraArgs = {},
               std::chrono::milliseconds timeout = kStartTimeout);
    /// SIGTERM, then a kill if it does not end within a few seconds.
    void stop();
    bool isRunning() const;

    QString linkPath() const { return m_linkPath; }
    /// The pseudo-terminal the simulator printed.
    QString devicePath() const { return m_devicePath; }
    QString transcriptPath() const { return m_transcriptPath; }
    /// Lines received so far, time stamps removed, in transcript escaping.
    QStringList transcriptLines() const;
    /// What the simulator wrote to stderr so far (for failure messages).
    QString errorOutput();
    QProcess &process() { return m_process; }

private:
    QString m_program;
    QProcess m_process;
    QString m_linkPath;
    QString m_devicePath;
    QString m_transcriptPath;
    QString m_stderr;
};

} // namespace sim
