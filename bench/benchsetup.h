#pragma once

// What every panel benchmark starts with: an offscreen application, a
// private port folder with a scripted operator, and the window's port set up
// as start-up leaves it.

#include "link/ZRComPort.h"
#include "panel/VTLK40_Main.h"
#include "platform/ScriptedPlatform.h"
#include "simulator/SimProcess.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

/// The value of "--name N" on the command line (at least minimum), else fallback.
inline int intOption(int argc, char **argv, const char *name, int fallback, int minimum)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == name)
            return std::max(minimum, std::atoi(argv[i + 1]));
    return fallback;
}

inline const char *offscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return nullptr;
}

struct BenchEnvironment {
    BenchEnvironment(int &argc, char **argv) : app((offscreenUnlessSet(), argc), argv)
    {
        qputenv("VTLK40_PORT_DIR", portDir.path().toLocal8Bit());
    }
    QApplication app;
    QTemporaryDir portDir;
    ScriptedPlatform platform;
    ScriptedPlatformScope scope{platform};
};

/// The window's port on COMn as start-up leaves it: 115200 baud, CR ends a
/// reply, 2000 ms response time, no boxes. Not opened.
inline TZRComPort &configurePanelPort(TMainForm &form, int com)
{
    TZRComPort &port = *form.ComPort;
    port.setShowErrors(false);
    port.setBaud(115200);
    port.setEndOfResponse("\r");
    port.setResponseTime(2000);
    port.setPort(com);
    return port;
}

/// A number from /proc/PID/status, e.g. "VmRSS" (KiB) or "voluntary_ctxt_switches"; 0 when absent.
inline long procStatus(qint64 pid, const char *key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

/// Starts vtlk40-sim as COMn in dir; says why on stderr when it does not start.
inline bool startSimulator(sim::SimProcess &sim, const QString &dir, int com,
                           const QStringList &args = {})
{
    sim.setProgram(QStringLiteral(VTLK40_SIM_PATH));
    if (sim.start(dir, com, args))
        return true;
    std::fprintf(stderr, "the simulator did not start: %s\n", qPrintable(sim.errorOutput()));
    return false;
}
