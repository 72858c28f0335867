// vtlk40-sim: the K40 instrument on a pseudo-terminal, for the front panel
// and for scripts when no instrument is attached.

#include "simulator/SimOptions.h"
#include "simulator/SimServer.h"
#include "vtlk40_version.h"

#include <csignal>
#include <cstdio>

namespace
{

sim::SimServer *g_server = nullptr;

void onSignal(int)
{
    if (g_server)
        g_server->requestStop();
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    sim::SimOptions options;
    QString message;
    switch (sim::parseSimOptions(args, &options, &message)) {
    case sim::OptionsOutcome::Help:
        std::fputs(qPrintable(sim::simUsage()), stdout);
        return 0;
    case sim::OptionsOutcome::Version:
        std::printf("vtlk40-sim %s\n", VTLK40_FILE_VERSION);
        return 0;
    case sim::OptionsOutcome::Error:
        // One line, as the front panel says it: the help is one option away.
        std::fprintf(stderr, "vtlk40-sim: %s (see vtlk40-sim --help)\n", qPrintable(message));
        return 2;
    case sim::OptionsOutcome::Run:
        break;
    }

    sim::SimServer server(options);
    QString error;
    if (!server.open(&error)) {
        std::fprintf(stderr, "vtlk40-sim: %s\n", qPrintable(error));
        return 1;
    }
    if (!server.instrument().stateError().isEmpty())
        std::fprintf(stderr, "vtlk40-sim: state file ignored: %s\n",
                     qPrintable(server.instrument().stateError()));
    g_server = &server;
    struct sigaction sa {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // The first line of output is the device; scripts and SimProcess wait for it.
    std::printf("%s\n", qPrintable(server.devicePath()));
    std::fflush(stdout);
    server.run();
    g_server = nullptr;
    return 0;
}
