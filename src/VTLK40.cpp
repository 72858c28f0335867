// Program entry: the command line, the application, the main window (whose
// creation runs the whole start-up), the About and message windows, and the
// event loop.
#include "link/LinkState.h"
#include "panel/VTLK40_Main.h"
#include "persistence/ReplaceFile.h"
#include "persistence/Snapshot.h"
#include "platform/Application.h"
#include "platform/CommandLine.h"
#include "platform/HeadlessPlatform.h"
#include "tools/About.h"
#include "tools/MessageInfo.h"
#include "widgets/plussped_accessible.h"

#include <QIODevice>
#include <QTimer>

#include <cstdio>

namespace
{

// Exit codes: 0 done, 1 no display, 2 a wrong command line, 3 no instrument
// found and the operator declined to try again.
constexpr int kNoDisplay = 1;
constexpr int kUsageError = 2;
constexpr int kNoInstrument = 3;
// --snapshot: the instrument was found but not read back whole, or the file
// could not be written.
constexpr int kSnapshotFailed = 4;

// One line on stderr, the program's name first.
int fail(int code, const QString &why)
{
    std::fprintf(stderr, "vtlk40: %s\n", why.simplified().toLocal8Bit().constData());
    return code;
}

// --snapshot: the usual start-up with nobody at the screen, one read-back,
// the snapshot written, and the end. No window is shown and no display is
// needed.
int writeSnapshot(int argc, char **argv, const CommandLine &commandLine)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    setStartupRequest(commandLine.request);
    HeadlessPlatform headless(platform());
    setPlatform(&headless);
    struct Restore {
        ~Restore() { setPlatform(nullptr); }
    } restore;

    TMainForm form(TStartup::Full);
    if (!form.startupCompleted() || DemoMode)
        return fail(kNoInstrument, headless.messages.isEmpty()
                                       ? QStringLiteral("no instrument answered")
                                       : headless.messages.constLast());
    const LinkState &link = form.linkState();
    if (!link.lastReadBackComplete())
        return fail(kSnapshotFailed,
                    link.lastReadBack() == ReadBackEnd::NoAnswer
                        ? QStringLiteral("the instrument stopped answering during the read-back")
                        : QStringLiteral("%1 of the instrument's settings could not be read back")
                              .arg(link.lastReadBackFailed()));
    // One poll, so the run state and the counters are the instrument's too.
    form.StatusTimerTimer();
    form.StatusTimer->stop();
    const QByteArray bytes = snapshotBytes(form.snapshot());
    if (commandLine.snapshotPath == QLatin1String("-")) {
        if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) !=
                std::size_t(bytes.size()) ||
            std::fflush(stdout) != 0)
            return fail(kSnapshotFailed, QStringLiteral("cannot write to standard output"));
        return 0;
    }
    QString why;
    if (!replaceFile(
            commandLine.snapshotPath,
            [&bytes](QIODevice &out) { return out.write(bytes) == bytes.size(); }, &why))
        return fail(kSnapshotFailed,
                    QStringLiteral("cannot write %1: %2").arg(commandLine.snapshotPath, why));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    // Read before the application object exists: --help, --version and a
    // wrong option need no display and open no window.
    const CommandLine commandLine = parseCommandLine(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        std::fputs(commandLine.text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "%s\n", commandLine.text.toLocal8Bit().constData());
        return kUsageError;
    case CommandLine::Action::Run:
        break;
    }
    if (!commandLine.snapshotPath.isEmpty())
        return writeSnapshot(argc, argv, commandLine);
    // Qt aborts when it cannot reach its display; say it in one line instead.
    const DisplayEnvironment environment = currentDisplayEnvironment(commandLine);
    const QString problem = displayProblem(environment, x11DisplayOpens);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        return kNoDisplay;
    }
    // Only a Wayland compositor to reach: Qt would try X11 alone.
    const QString fallback = fallbackPlatform(environment, x11DisplayOpens);
    if (!fallback.isEmpty())
        qputenv("QT_QPA_PLATFORM", fallback.toLocal8Bit());

    // Qt takes its own -platform and -display out of the arguments that a
    // restart passes on; the environment carries them to the new copy.
    if (!commandLine.platformName.isEmpty())
        qputenv("QT_QPA_PLATFORM", commandLine.platformName.toLocal8Bit());
    if (!commandLine.displayName.isEmpty())
        qputenv("DISPLAY", commandLine.displayName.toLocal8Bit());

    TApplication app(argc, argv);
    setStartupRequest(commandLine.request);
    installSpinEditAccessibility();

    TMainForm mainForm(TStartup::Full);
    // The start-up path ended or restarted the program: the window is never shown.
    if (!mainForm.startupCompleted())
        return mainForm.endedWithoutInstrument() ? kNoInstrument : 0;

    // Owned by the main window, so they add no task-bar button of their own;
    // the About window copies the identity the start-up found.
    new TAboutForm(TMainForm::SoftwareVersion, &mainForm);
    new TMessageForm(&mainForm);
    // Remembered lines and files, after the start-up: nothing of it is sent.
    mainForm.useMemory(std::make_unique<PanelMemory>());

    mainForm.show();
    return app.exec();
}
