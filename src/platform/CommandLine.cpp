/*
 * Turns the program's arguments into a CommandLine value, works out from the environment whether a
 * window can open, and keeps the start-up request for later readers. parseCommandLine either fills
 * the request or returns a text to print. currentDisplayEnvironment then merges its result with
 * the environment variables, and fallbackPlatform and displayProblem decide from that value and a
 * probe passed in as a function. The kept request is shared state, replaced through
 * setStartupRequest. Resolving a requested device to a number also rewrites the port map, so that
 * step is more than a lookup.
 */
#include "platform/CommandLine.h"

#include "platform/Platform.h"
#include "platform/PortMap.h"
#include "platform/SerialDevices.h"
#include "vtlk40_version.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QLibraryInfo>
#include <QRegularExpression>

#include <utility>

// Xlib after Qt: its macros (None, Bool, Status) would break Qt's headers.
#include <X11/Xlib.h>

namespace
{

constexpr char kProgram[] = "vtlk40";

// Holds the defaults (no port, listenPort -1) until setStartupRequest replaces it.
StartupRequest g_request;

// The ports as this computer has them now, with the names that stay when
// the plug order changes: what to give --port.
QString portList()
{
    QStringList lines;
    for (int number = 1; number <= kMaxPortNumber; ++number) {
        const QString device = platform().portDevice(number);
        // A number can map to a device name whose file is not there now; such numbers are left
        // out, so the list shows what can be used at this moment.
        if (device.isEmpty() || !QFileInfo::exists(device))
            continue;
        const SerialIdentity identity = serialIdentity(device);
        QString line = QStringLiteral("  COM%1  %2").arg(number).arg(escapedText(device));
        if (!identity.byIdPath.isEmpty())
            line += QStringLiteral("\n         ") + escapedText(identity.byIdPath);
        // One arg() call with four texts fills the places in a single pass, so a percent sign in a
        // product name is not taken for another place.
        if (identity.isUsb())
            line +=
                QStringLiteral("\n         USB %1:%2 %3%4")
                    .arg(identity.vendorId, identity.productId, identity.product,
                         identity.serial.isEmpty() ? QString()
                                                   : QStringLiteral(", serial ") + identity.serial);
        lines.append(line);
    }
    if (lines.isEmpty())
        lines.append(QStringLiteral("  none"));
    return QStringLiteral("\nSerial ports (--port takes the number, the device or its "
                          "/dev/serial/by-id name):\n") +
           lines.join(u'\n') + u'\n';
}

QString usage(const QCommandLineParser &parser)
{
    // Qt names the program by argv[0], and only once an application object
    // exists: name it the same way always.
    QString text = parser.helpText();
    // Only the first line is exchanged, up to but without its line end; the description and the
    // option list that follow stay as Qt wrote them.
    text.replace(0, text.indexOf(QLatin1Char('\n')),
                 QStringLiteral("Usage: %1 [options]").arg(QLatin1StringView(kProgram)));
    return text + portList();
}

// A word as a POSIX shell reads it back unchanged.
QString shellQuoted(const QString &word)
{
    // Words made only of these characters mean nothing special to the shell and stay bare. An
    // empty word fails the + and comes out as a pair of single quotes, so it is not lost from the
    // command.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// Starts from a fresh CommandLine, so a request already half filled is dropped with the error. The
// text has no line end, unlike the help and version texts.
CommandLine failure(const QString &message)
{
    CommandLine result;
    result.action = CommandLine::Action::Error;
    result.text =
        QStringLiteral("%1: %2 (see %1 --help)").arg(QLatin1StringView(kProgram), message);
    return result;
}

// "5", "COM5" or "com5": the port number, 0 when the text is none of these.
int portNumberOf(const QString &text)
{
    // At most three digits are matched, so the conversion to int cannot overflow. Leading zeros
    // are accepted: "COM007" gives 7.
    static const QRegularExpression pattern(QStringLiteral("^(?:COM)?(\\d{1,3})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return 0;
    const int number = match.captured(1).toInt();
    // Three digits reach 999, so the range is checked as well; "0" and anything above
    // kMaxPortNumber give 0, the same answer as for text that is no number.
    return number >= 1 && number <= kMaxPortNumber ? number : 0;
}

} // namespace

// host and port are written only on the paths that return true, so a refused text leaves the
// caller's values as they were.
bool parseListenAddress(const QString &text, QString &host, int &port)
{
    // A local socket file for local scripts; the port is not used.
    if (text.startsWith(QLatin1String("unix:"))) {
        // The prefix is five characters long; on its own it names no file.
        if (text.size() <= 5)
            return false;
        host = text;
        // Setting 0 instead of leaving -1 matters: parseCommandLine tests listenPort >= 0 to see
        // whether listening was asked for, and a socket file has to count too.
        port = 0;
        return true;
    }
    // Group 1 is an address in brackets, group 2 one without colons or brackets, group 3 the port.
    // "[::1]:5025" gives "::1" and "5025"; "::1:5025" does not match, since without brackets the
    // end of the address could not be told from the port.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(?:\\[([0-9A-Fa-f:.]+)\\]|([^:\\[\\]]+)):)?(\\d{1,5})$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    // Five digits reach 99999, which fits an int but not a port. No lower check is needed, as the
    // pattern admits no minus sign.
    const int number = match.captured(3).toInt();
    if (number > 65535)
        return false;
    QString name = match.captured(1) + match.captured(2); // one of them is empty
    if (name.isEmpty())
        name = QStringLiteral("127.0.0.1");
    // QHostAddress reads numeric addresses and looks no names up, so a computer's name is refused
    // here. "localhost" is the one name let through, and it is kept as typed.
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
        QHostAddress(name).isNull())
        return false;
    host = name;
    port = number;
    return true;
}

// The first check that fails decides the answer. Unknown options and stray words are refused
// before anything else; help and version come next, ahead of the checks on values, so "--port 999
// --help" still prints the help.
CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Front panel for the K40 digital pulse and delay generator on a serial "
                       "port.\nWithout options it scans COM1 to COM100 for the instrument; "
                       "holding space\nat start opens the port picker, holding left Shift "
                       "enters demonstration\nmode. Held keys are seen under X11 only: under "
                       "Wayland use --pick and --demo,\nwhich do the same everywhere."));
    // "-port 5" reads like "--port 5", and Qt's own "-platform" stays one word.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this text and exit."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the program's version and exit."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Use this port without scanning: a port number 1 to 100 (COMN) or a "
                       "serial device path such as /dev/ttyUSB0, best its lasting name "
                       "/dev/serial/by-id/... (listed below)."),
        QStringLiteral("N|DEVICE"));
    const QCommandLineOption pick(QStringLiteral("pick"),
                                  QStringLiteral("Choose the port from a list (as space held)."));
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Run without an instrument in demonstration mode (as left Shift held)."));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Let scripts drive the instrument through a line socket on this port "
                       "(PyVISA: TCPIP::127.0.0.1::PORT::SOCKET), on 127.0.0.1 unless an "
                       "address is named."),
        QStringLiteral("[ADDR:]PORT|unix:PATH"));
    const QCommandLineOption anyUser(
        QStringLiteral("listen-any-user"),
        QStringLiteral("Let every account of this computer use the script socket, not only "
                       "the one running the panel (the window shows the warning)."));
    // Qt's own options are declared with a value so that the parser accepts them and takes the
    // next word as theirs, instead of reporting an unknown option or a stray argument.
    QCommandLineOption platformOption(QStringLiteral("platform"), QString(),
                                      QStringLiteral("name"));
    QCommandLineOption displayOption(QStringLiteral("display"), QString(),
                                     QStringLiteral("display"));
    const QCommandLineOption snapshot(
        QStringLiteral("snapshot"),
        QStringLiteral("Read every setting back from the instrument (the port as --port says, "
                       "else the scan), write the snapshot as JSON to FILE (- for standard "
                       "output) and end, with no window and no display needed."),
        QStringLiteral("FILE"));
    // The flags have to be set before addOptions, because the parser keeps its own copies and a
    // later change would not reach them.
    platformOption.setFlags(QCommandLineOption::HiddenFromHelp);
    displayOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({help, version, port, pick, demo, platformOption, displayOption});
    parser.addOption(listen);
    parser.addOption(anyUser);
    parser.addOption(snapshot);

    // parse() only reports a failure, where process() would print the message and end the program
    // itself. The caller therefore decides what to do with the returned text.
    if (!parser.parse(arguments)) {
        // The message is put into the middle of the one line that failure() builds, so line ends
        // become spaces and the closing full stop goes.
        QString error = parser.errorText().replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (error.endsWith(QLatin1Char('.')))
            error.chop(1);
        return failure(error);
    }
    if (!parser.positionalArguments().isEmpty())
        return failure(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    CommandLine result;
    result.arguments = arguments.mid(1);
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::Help;
        result.text = usage(parser);
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
        result.text = QStringLiteral("%1 %2\n").arg(QLatin1StringView(kProgram),
                                                    QLatin1StringView(VTLK40_FILE_VERSION));
        return result;
    }
    // value() returns the last of several values, so a repeated --port would silently override the
    // first. Options without a value may be repeated, as that changes nothing. std::as_const gives
    // the pointers one common type, which the braced list needs.
    for (const QCommandLineOption *once :
         {&port, &std::as_const(platformOption), &std::as_const(displayOption), &listen, &snapshot})
        if (parser.values(*once).size() > 1)
            return failure(QStringLiteral("--%1 given more than once").arg(once->names().first()));

    StartupRequest &request = result.request;
    request.pick = parser.isSet(pick);
    request.demo = parser.isSet(demo);
    if (parser.isSet(port)) {
        const QString value = parser.value(port);
        // A slash makes the value a path, and whether the file exists is not checked here.
        // "ttyUSB0" without its folder is read as a number, gives 0 and is refused.
        if (value.contains(QLatin1Char('/')))
            request.portDevice = value;
        else if (!(request.portNumber = portNumberOf(value)))
            return failure(QStringLiteral("--port '%1' is neither a port number 1 to %2 nor a "
                                          "device path")
                               .arg(value)
                               .arg(kMaxPortNumber));
    }
    if (parser.isSet(listen) &&
        !parseListenAddress(parser.value(listen), request.listenHost, request.listenPort))
        return failure(QStringLiteral("--listen '%1' is not [ADDRESS:]PORT with a port 0 to 65535 "
                                      "and an IP address, nor unix:PATH")
                           .arg(parser.value(listen)));
    // Recorded with or without --listen; it leaves listenPort alone and so does not ask for a
    // socket by itself.
    request.listenAnyUser = parser.isSet(anyUser);
    // Each start-up path counts as one, and a port counts once whether given as number or device:
    // "--demo --port 5" makes 2 and is refused. --listen is not counted, since it can accompany
    // any of them.
    if (int(request.pick) + int(request.demo) + int(request.hasPort()) > 1)
        return failure(QStringLiteral("--port, --pick and --demo exclude each other"));
    if (parser.isSet(snapshot)) {
        result.snapshotPath = parser.value(snapshot);
        // An empty snapshotPath means that no snapshot was asked for, so "--snapshot=" has to be
        // refused here or it would open the window instead.
        if (result.snapshotPath.isEmpty())
            return failure(
                QStringLiteral("--snapshot needs a file name, or - for standard output"));
        // A snapshot is read from an instrument and nothing is left running.
        if (request.pick || request.demo || request.listenPort >= 0)
            return failure(QStringLiteral("--snapshot reads an instrument and ends: not with "
                                          "--pick, --demo or --listen"));
    }
    result.platformName = parser.value(platformOption);
    result.displayName = parser.value(displayOption);
    result.arguments = arguments.mid(1);
    return result;
}

// A value from the command line wins over the environment variable; an empty one counts as not
// given.
DisplayEnvironment currentDisplayEnvironment(const CommandLine &commandLine)
{
    DisplayEnvironment environment;
    environment.platform = commandLine.platformName.isEmpty()
                               ? qEnvironmentVariable("QT_QPA_PLATFORM")
                               : commandLine.platformName;
    environment.display = commandLine.displayName.isEmpty() ? qEnvironmentVariable("DISPLAY")
                                                            : commandLine.displayName;
    environment.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                       QStringLiteral("/platforms"));
    // The list is also empty when the folder does not exist, which then counts as the plugin not
    // being installed.
    environment.waylandPlugin = !plugins.entryList({QStringLiteral("libqwayland*")}).isEmpty();
    environment.arguments = commandLine.arguments;
    return environment;
}

QString fallbackPlatform(const DisplayEnvironment &environment,
                         const std::function<bool(const QString &)> &x11Opens)
{
    // The probe comes last, so no X connection is tried when the answer is already settled by a
    // chosen platform, no Wayland compositor or no plugin.
    if (!environment.platform.isEmpty() || environment.waylandDisplay.isEmpty() ||
        !environment.waylandPlugin)
        return {};
    if (!environment.display.isEmpty() && x11Opens(environment.display))
        return {};
    return QStringLiteral("wayland");
}

QString displayProblem(const DisplayEnvironment &environment,
                       const std::function<bool(const QString &)> &x11Opens)
{
    // Qt tries the platforms of a list in turn ("wayland;xcb"), each perhaps
    // with options after a colon. Only X11 is judged here.
    QStringList platforms;
    // The options are cut off: "wayland;xcb:name=value" gives "wayland" and "xcb".
    for (const QString &entry : environment.platform.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        platforms.append(entry.section(QLatin1Char(':'), 0, 0).trimmed());
    if (platforms.isEmpty()) {
        // Where only a compositor can be reached the program asks for Wayland
        // (fallbackPlatform); without Qt's plugin for it, that would abort.
        if (!environment.waylandDisplay.isEmpty() &&
            (environment.display.isEmpty() || !x11Opens(environment.display))) {
            // No problem to report, because fallbackPlatform answers "wayland" under these same
            // conditions. The two functions have to be changed together.
            if (environment.waylandPlugin)
                return {};
            return QStringLiteral("%1: WAYLAND_DISPLAY is set, but Qt's Wayland platform plugin "
                                  "is not installed (Debian package qt6-wayland); install it, or "
                                  "set DISPLAY for X11")
                .arg(QLatin1StringView(kProgram));
        }
        platforms.append(QStringLiteral("xcb"));
    }
    // Any name other than xcb ends the check without a problem, even after an xcb that failed,
    // since Qt may still succeed with it. The code after the loop is reached only when each entry
    // is xcb and the display did not open.
    for (const QString &name : platforms) {
        if (name != QLatin1String("xcb"))
            return {};
        if (!environment.display.isEmpty() && x11Opens(environment.display))
            return {};
    }
    // The arguments are quoted again so that the hint can be pasted into a shell: a device path
    // with a space comes back as one word.
    QString command = QLatin1StringView(kProgram);
    for (const QString &argument : environment.arguments)
        command += u' ' + shellQuoted(argument);
    const QString hint =
        QStringLiteral("run it in a desktop session, or on a virtual screen with xvfb-run -a %1")
            .arg(command);
    if (environment.display.isEmpty())
        return QStringLiteral("%1: no display: DISPLAY is not set; %2")
            .arg(QLatin1StringView(kProgram), hint);
    // All texts go in with one arg() call. The hint repeats the user's arguments, and a "%3" among
    // them would be filled in by chained calls.
    return QStringLiteral("%1: cannot open the X display DISPLAY=%2; %3")
        .arg(QLatin1StringView(kProgram), environment.display, hint);
}

bool x11DisplayOpens(const QString &display)
{
    // A null name makes Xlib use DISPLAY. The converted bytes live until the end of this
    // statement, long enough for the call.
    Display *connection =
        XOpenDisplay(display.isEmpty() ? nullptr : display.toLocal8Bit().constData());
    if (!connection)
        return false;
    // The connection was only a test; left open, it would hold a place at the X server.
    XCloseDisplay(connection);
    return true;
}

const StartupRequest &startupRequest()
{
    return g_request;
}

void setStartupRequest(const StartupRequest &request)
{
    g_request = request;
}

int requestedPortNumber(const StartupRequest &request)
{
    // A number is returned without touching the port map, and 0 means that no port was requested.
    if (request.portNumber > 0 || request.portDevice.isEmpty())
        return request.portNumber;
    // Numbered afresh: a number lent before is no longer the device's.
    assignPortDevice(0, {});
    // Symbolic links are resolved, so a by-id name and the /dev/ttyUSB0 it points to compare
    // equal. The result is empty when the file does not exist; then only an identical name can
    // match.
    const QString wanted = QFileInfo(request.portDevice).canonicalFilePath();
    int firstFree = 0;
    for (int number = 1; number <= kMaxPortNumber; ++number) {
        const QString device = platform().portDevice(number);
        const bool exists = !device.isEmpty() && QFileInfo::exists(device);
        // The number already naming the device is kept; the path given is
        // what the port is called from now on.
        if (device == request.portDevice ||
            (exists && !wanted.isEmpty() && QFileInfo(device).canonicalFilePath() == wanted)) {
            assignPortDevice(number, request.portDevice);
            return number;
        }
        // The free number is only remembered, as a later one may already name the device: with
        // COM2 free and COM5 naming it, the answer is 5, not 2.
        if (!exists && firstFree == 0)
            firstFree = number;
    }
    // When each number names an existing device, the last one is reassigned to the requested
    // device, so a device request still gets a valid number.
    const int number = firstFree ? firstFree : kMaxPortNumber;
    assignPortDevice(number, request.portDevice);
    return number;
}
