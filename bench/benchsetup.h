#pragma once

// What every panel benchmark starts with: an offscreen application, a
// private port folder with a scripted operator, and the window's port set up
// as start-up leaves it.

#include "link/ZRComPort.h"
#include "panel/VTLK40_Main.h"
#include "platform/ScriptedPlatform.h"

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>

#include <algorithm>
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
