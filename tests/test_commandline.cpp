/*
 * Feeds argument lists to parseCommandLine and compares the action, request and text that come
 * back, checks displayProblem and fallbackPlatform against made-up environments, and finally runs
 * the built program itself. The tables are walked by loops, so a new rule usually means a new row,
 * and SCOPED_TRACE names the row that failed. The two tests that start the program need its path
 * in VTLK40_APP_PATH. They take the display variables out of the child's environment, so the
 * outcome does not depend on the desktop session running the tests.
 */
#include "platform/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

using Action = CommandLine::Action;

StartupRequest picking()
{
    StartupRequest r;
    r.pick = true;
    return r;
}
StartupRequest demo()
{
    StartupRequest r;
    r.demo = true;
    return r;
}
// A device path goes with number 0, as in port(0, "/dev/ttyUSB0"); a plain number leaves the
// device empty.
StartupRequest port(int number, const QString &device = {})
{
    StartupRequest r;
    r.portNumber = number;
    r.portDevice = device;
    return r;
}

TEST(CommandLine, ReadsOptionsAndRefusesWrongOnes)
{
    struct Case {
        QStringList args;
        Action action;
        StartupRequest request;
        const char *textHas; ///< part of the help, version or error text
    };
    // The rows pin the edges: 100 is the highest port number, 0 and 101 are refused, and "com7"
    // shows that the prefix may be lower case. A slash makes the value a device path, so
    // "ports/COM5" is not read as port 5, while "ttyUSB0" without one is refused. --version wins
    // even over the bad value in --port 0.
    const QList<Case> cases = {
        {{}, Action::Run, {}, ""},
        {{"--pick"}, Action::Run, picking(), ""},
        {{"--demo"}, Action::Run, demo(), ""},
        {{"-demo"}, Action::Run, demo(), ""},
        {{"--port", "5"}, Action::Run, port(5), ""},
        {{"--port=COM100"}, Action::Run, port(100), ""},
        {{"--port", "com7"}, Action::Run, port(7), ""},
        {{"--port", "/dev/ttyUSB0"}, Action::Run, port(0, "/dev/ttyUSB0"), ""},
        {{"--port", "ports/COM5"}, Action::Run, port(0, "ports/COM5"), ""},
        {{"--help"}, Action::Help, {}, "--port <N|DEVICE>"},
        {{"-h"}, Action::Help, {}, "Usage: vtlk40 [options]"},
        {{"--version", "--port", "0"}, Action::Version, {}, "vtlk40 1.2.3.0\n"},
        {{"--bogus"}, Action::Error, {}, "Unknown option 'bogus'"},
        {{"-x"}, Action::Error, {}, "Unknown option 'x'"},
        {{"--port"}, Action::Error, {}, "Missing value after '--port'"},
        {{"--port", "0"}, Action::Error, {}, "--port '0' is neither a port number 1 to 100"},
        {{"--port", "101"}, Action::Error, {}, "--port '101' is neither"},
        {{"--port", "ttyUSB0"}, Action::Error, {}, "nor a device path"},
        {{"--port", "5", "--port", "6"}, Action::Error, {}, "--port given more than once"},
        {{"--pick", "--demo"}, Action::Error, {}, "exclude each other"},
        {{"--port", "3", "--pick"}, Action::Error, {}, "exclude each other"},
        {{"COM5"}, Action::Error, {}, "unexpected argument 'COM5'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // The parser expects the program name as the first element, as in argv; without it the
        // first option would take that place.
        const CommandLine line = parseCommandLine(QStringList{"vtlk40"} + c.args);
        EXPECT_EQ(line.action, c.action);
        // A mismatch here tells which row failed but not which field of the request differs.
        EXPECT_TRUE(line.request == c.request);
        // Every string contains the empty one, so rows with "" leave the text unchecked.
        EXPECT_TRUE(line.text.contains(QLatin1String(c.textHas))) << line.text.toStdString();
        // An error must stay on one line behind the program name, because the run of the real
        // program further down counts exactly one line break on stderr. Help and version text are
        // exempt: the version row itself ends in a line break.
        if (c.action == Action::Error) {
            EXPECT_FALSE(line.text.contains('\n'));
            EXPECT_TRUE(line.text.startsWith("vtlk40: "));
        }
    }
}

TEST(CommandLine, ListenTakesAPortAndAnAddressOnlyWhenNamed)
{
    const struct {
        QStringList args;
        QString host; ///< empty: refused
        int port;
    } cases[] = {
        {{"--listen", "5025"}, "127.0.0.1", 5025},
        {{"--listen=0"}, "127.0.0.1", 0},
        {{"--listen", "0.0.0.0:5025"}, "0.0.0.0", 5025},
        {{"--listen", "[::1]:5025"}, "::1", 5025},
        {{"--listen", "localhost:6000", "--port", "5"}, "localhost", 6000},
        {{"--listen", "unix:/run/user/1000/k40"}, "unix:/run/user/1000/k40", 0},
        {{"--listen", "unix:"}, "", 0},
        {{"--listen", "65536"}, "", 0},
        {{"--listen", "lab-pc:5025"}, "", 0}, // a name would be looked up: only addresses
        {{"--listen", ":5025"}, "", 0},
        {{"--listen", "127.0.0.1:"}, "", 0},
        {{"--listen", "1", "--listen", "2"}, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine line = parseCommandLine(QStringList{"vtlk40"} + c.args);
        // Refused rows skip the host and port checks, so the 0 in their last column has no
        // meaning. The message has to name the option; its wording is left open.
        if (c.host.isEmpty()) {
            EXPECT_EQ(line.action, Action::Error);
            EXPECT_TRUE(line.text.contains("--listen")) << line.text.toStdString();
            continue;
        }
        EXPECT_EQ(line.action, Action::Run);
        EXPECT_EQ(line.request.listenHost, c.host);
        EXPECT_EQ(line.request.listenPort, c.port);
        // Not a start-up path: with it alone the keys held at start still count.
        EXPECT_EQ(line.request.any(), c.args.contains("--port"));
        EXPECT_FALSE(line.request.listenAnyUser);
    }
    // Listening alone leaves listenAnyUser off, as the loop checked; it takes this separate switch
    // to turn it on.
    EXPECT_TRUE(parseCommandLine({"vtlk40", "--listen", "5025", "--listen-any-user"})
                    .request.listenAnyUser);
}

// --snapshot goes together with --port but is refused next to --demo, --pick or --listen, and when
// given twice. "-" is kept as the path unchanged.
TEST(CommandLine, SnapshotTakesAFileOrStandardOutputAndNoOtherPath)
{
    const struct {
        QStringList args;
        QString path; ///< empty: refused
    } cases[] = {
        {{"--snapshot", "-"}, "-"},
        {{"--snapshot", "run 17.json", "--port", "5"}, "run 17.json"},
        {{"--snapshot=/tmp/s.json"}, "/tmp/s.json"},
        {{"--snapshot", ""}, ""},
        {{"--snapshot", "-", "--demo"}, ""},
        {{"--snapshot", "-", "--pick"}, ""},
        {{"--snapshot", "-", "--listen", "5025"}, ""},
        {{"--snapshot", "a", "--snapshot", "b"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine line = parseCommandLine(QStringList{"vtlk40"} + c.args);
        // An empty path can mark the refused rows because an empty argument is itself refused, so
        // no accepted row needs it.
        if (c.path.isEmpty()) {
            EXPECT_EQ(line.action, Action::Error);
            EXPECT_TRUE(line.text.contains("--snapshot")) << line.text.toStdString();
            continue;
        }
        EXPECT_EQ(line.action, Action::Run);
        EXPECT_EQ(line.snapshotPath, c.path);
    }
    // Without the option the path is empty, which is how a caller can tell that no snapshot was
    // asked for.
    EXPECT_TRUE(parseCommandLine({"vtlk40"}).snapshotPath.isEmpty());
}

// Qt's single-dash options take their values with them: ":7" must not be reported as an unexpected
// argument, and --demo behind them must still be read.
TEST(CommandLine, QtOwnPlatformAndDisplayArePassedOn)
{
    const CommandLine line =
        parseCommandLine({"vtlk40", "-platform", "offscreen", "-display", ":7", "--demo"});
    EXPECT_EQ(line.action, Action::Run);
    EXPECT_EQ(line.platformName, "offscreen");
    EXPECT_EQ(line.displayName, ":7");
    EXPECT_TRUE(line.request.demo);
}

TEST(CommandLine, DisplayProblemOnlyWhereX11CannotBeReached)
{
    struct Case {
        const char *name;
        DisplayEnvironment env;
        const char *problemHas; ///< empty: no problem
    };
    // Only ":0" answers in these cases.
    const auto opens = [](const QString &display) { return display == ":0"; };
    // The environment is given in the order platform name, DISPLAY, Wayland display, plugin
    // installed, program arguments. The last two may be left out, and the plugin then counts as
    // installed. A platform asked for by name decides what is looked at: "xcb" without DISPLAY is
    // a problem even with a compositor running, and "offscreen" needs neither.
    const QList<Case> cases = {
        {"X11 display that opens", {"", ":0", ""}, ""},
        {"no DISPLAY", {"", "", ""}, "no display: DISPLAY is not set; "},
        {"DISPLAY that does not open", {"", ":9", ""}, "cannot open the X display DISPLAY=:9"},
        {"xcb asked for, no DISPLAY", {"xcb", "", "wayland-0"}, "DISPLAY is not set"},
        {"Wayland session", {"", "", "wayland-0"}, ""},
        {"offscreen", {"offscreen", "", ""}, ""},
        {"Wayland first, X11 next", {"wayland;xcb", "", ""}, ""},
        {"X11 with options", {"xcb:nograb", ":0", ""}, ""},
        {"options given are repeated",
         {"", "", "", true, {"--port", "/dev/serial/by-id/usb-K40 #1"}},
         "xvfb-run -a vtlk40 --port '/dev/serial/by-id/usb-K40 #1'"},
        {"only a compositor, without Qt's Wayland plugin",
         {"", "", "wayland-0", false},
         "Qt's Wayland platform plugin is not installed (Debian package qt6-wayland)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString problem = displayProblem(c.env, opens);
        // This needs its own branch: contains("") would hold for any problem text and hide a false
        // alarm.
        if (*c.problemHas == '\0') {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            continue;
        }
        EXPECT_TRUE(problem.contains(QLatin1String(c.problemHas))) << problem.toStdString();
        // With the plugin missing, the advice is to install it, so the xvfb-run hint is not
        // demanded there. Elsewhere the hint repeats the user's options, quoting a value with a
        // blank or "#" so that the shell reads it as one argument.
        if (c.env.waylandPlugin) {
            EXPECT_TRUE(problem.contains("xvfb-run -a vtlk40"));
        }
        EXPECT_FALSE(problem.contains('\n'));
    }

    // Only a compositor to reach: the program asks Qt for Wayland itself.
    const struct {
        DisplayEnvironment env;
        const char *platform;
    } fallbacks[] = {
        {{"", "", "wayland-0"}, "wayland"},
        {{"", ":9", "wayland-0"}, "wayland"},
        {{"", ":0", "wayland-0"}, ""},      // X11 opens: Qt's own choice
        {{"xcb", "", "wayland-0"}, ""},     // chosen by the user
        {{"", "", ""}, ""},                 // nothing to reach
        {{"", "", "wayland-0", false}, ""}, // no plugin: said by displayProblem
    };
    for (const auto &f : fallbacks)
        EXPECT_EQ(fallbackPlatform(f.env, opens), f.platform) << f.env.display.toStdString();
}

// The built program, as a shell runs it: without a display, so that anything
// that tried to open a window would fail.
TEST(CommandLine, ProgramAnswersWithoutDisplayOrWindow)
{
    struct Case {
        QStringList args;
        int exitCode;
        const char *stdoutHas;
        const char *stderrHas;
    };
    // Exit code 0 goes with an answer, 2 with a wrong option and 1 with a missing display. The
    // first four rows succeed or fail on their options alone, which shows that these are dealt
    // with before the display is looked for.
    const QList<Case> cases = {
        {{"--version"}, 0, "vtlk40 1.2.3.0\n", ""},
        {{"--help"}, 0, "--demo", ""},
        {{"--nonsense"}, 2, "", "vtlk40: Unknown option 'nonsense'"},
        {{"--port", "abc"}, 2, "", "vtlk40: --port 'abc' is neither"},
        {{},
         1,
         "",
         "vtlk40: no display: DISPLAY is not set; run it in a desktop session, or "
         "on a virtual screen with xvfb-run -a vtlk40"},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go too: a test machine that sets it to "offscreen" would let the row
    // without arguments start up instead of failing.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VTLK40_APP_PATH), c.args);
        // False also when the program could not be started. The test stops here then, since an
        // exit code read afterwards would mean nothing.
        ASSERT_TRUE(program.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        EXPECT_TRUE(out.contains(QLatin1String(c.stdoutHas))) << out.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String(c.stderrHas))) << err.toStdString();
        if (c.exitCode != 0)
            EXPECT_EQ(err.count('\n'), 1) << "one line: " << err.toStdString();
        else
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    }
}

// Anyone who can make a link under /dev/serial/by-id chooses its name: the
// port list of --help shows it escaped. A private /dev, in a mount namespace
// of the program's own, holds a forged name for the device behind COM1.
TEST(CommandLine, HelpShowsADevicesForgedNameEscaped)
{
    // Tries out whether a mount namespace may be created at all. A missing unshare, a timeout or a
    // refusal skips the test instead of failing it.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {"-m", "true"});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        GTEST_SKIP() << "no private mount namespace here (needs root and unshare)";
    QTemporaryDir dir;
    const QString dev = dir.filePath("dev");
    ASSERT_TRUE(QDir().mkpath(dev + "/serial/by-id"));
    // A bind mount over a file needs an existing file as its target, so this empty one is put
    // there for /dev/null.
    QFile null(dev + "/null");
    ASSERT_TRUE(null.open(QIODevice::WriteOnly));
    null.close();
    // The line break would start a made-up port line, the escape sequence clears a terminal, and
    // U+202E turns the direction of the text after it.
    const QString forged =
        QString("usb-K40\nCOM9  ttyACM9\x1b[2J") + QChar(0x202e) + QString("-if00");
    // The relative target climbs from serial/by-id to null beside it, so the link still resolves
    // once the directory is mounted as /dev.
    ASSERT_EQ(::symlink("../../null", QFile::encodeName(dev + "/serial/by-id/" + forged)), 0);
    const QString ports = dir.filePath("ports");
    ASSERT_TRUE(QDir().mkpath(ports));
    ASSERT_TRUE(QFile::link("/dev/null", ports + "/COM1"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert("VTLK40_PORT_DIR", ports);
    QProcess program;
    program.setProcessEnvironment(env);
    // The order of the mounts matters: the real null is bound into the new directory first,
    // because mounting that over /dev hides the original. --rbind carries the inner mount along,
    // which a plain bind would not. The "sh" after the script becomes $0, making the directory $1
    // and the program $2. Through exec, the exit code read below is the program's own.
    program.start(QStringLiteral("unshare"),
                  {"-m", "sh", "-c",
                   "mount --bind /dev/null \"$1/null\" && mount --rbind \"$1\" /dev && "
                   "exec \"$2\" --help",
                   "sh", dev, QStringLiteral(VTLK40_APP_PATH)});
    ASSERT_TRUE(program.waitForFinished(30000));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    // Control and direction characters appear as visible escapes while ordinary blanks stay, so
    // the whole forged name remains on one line under COM1.
    EXPECT_TRUE(out.contains("/ports/COM1\n         /dev/serial/by-id/"
                             "usb-K40\\nCOM9  ttyACM9\\x1b[2J\\u202e-if00\n"))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QChar(0x1b)));
    EXPECT_FALSE(out.contains(QChar(0x202e)));
}

} // namespace
