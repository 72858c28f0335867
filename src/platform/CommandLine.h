#pragma once

#include <QString>
#include <QStringList>

#include <functional>

/**
 * What the command line asks of the start-up. The options are another way to
 * the paths the keys held at start choose; when one is given, it decides and
 * the keys are not looked at.
 *
 *   --pick          the port picker, as space held
 *   --demo          demonstration mode, as left Shift held
 *   --port N        port COMN (1 to 100, "COMN" also read), without the scan
 *   --port DEVICE   that device file (a path), without the scan
 */
struct StartupRequest {
    bool pick = false;
    bool demo = false;
    int portNumber = 0; ///< --port N; 0 when not given or a device was given
    QString portDevice; ///< --port DEVICE
    /// --listen [ADDR:]PORT: the command socket for scripts (port 0: any
    /// free one); listenPort -1 when not asked for. Not a start-up path.
    QString listenHost; ///< or "unix:PATH" for a local socket file
    int listenPort = -1;
    /// --listen-any-user: every account may use the socket, not only the panel's.
    bool listenAnyUser = false;

    bool hasPort() const { return portNumber > 0 || !portDevice.isEmpty(); }
    bool any() const { return pick || demo || hasPort(); }
    bool operator==(const StartupRequest &) const = default;
};

/// The command line, read.
struct CommandLine {
    enum class Action {
        Run,     ///< open the window
        Help,    ///< print text on stdout, exit 0
        Version, ///< print text on stdout, exit 0
        Error,   ///< print text (one line) on stderr, exit 2
    };
    Action action = Action::Run;
    StartupRequest request;
    QString text;
    /// Qt's own -platform and -display, passed on to the application object;
    /// the display check needs to know them.
    QString platformName;
    QString displayName;
    /// The arguments as given, the program's name left out (for the
    /// no-display hint, which repeats them).
    QStringList arguments;
    /// --snapshot FILE: read the instrument back, write its snapshot to FILE
    /// ("-": standard output) and end, without a window. Empty when not asked.
    QString snapshotPath;
};

/// "5025", "127.0.0.1:5025", "[::1]:5025": host (127.0.0.1 unless named) and
/// port 0..65535; "unix:PATH": host the whole text, port 0; false when the
/// text is none of these.
bool parseListenAddress(const QString &text, QString &host, int &port);

/// Reads arguments (the program's name first). Never exits and needs no
/// application object, so --help, --version and errors open no window.
CommandLine parseCommandLine(const QStringList &arguments);

/// The environment that decides whether a window can open.
struct DisplayEnvironment {
    QString platform;           ///< -platform, else QT_QPA_PLATFORM
    QString display;            ///< -display, else DISPLAY
    QString waylandDisplay;     ///< WAYLAND_DISPLAY
    bool waylandPlugin = true;  ///< Qt's Wayland platform plugin is installed
    QStringList arguments = {}; ///< repeated in the xvfb-run hint
};

/// The environment of this process for the command line read.
DisplayEnvironment currentDisplayEnvironment(const CommandLine &commandLine);

/**
 * One line saying why no window can open, or empty when one can or when a
 * platform other than X11 was chosen (Qt's plugin then reports for itself).
 * x11Opens tells whether a connection to the named X display succeeds. Checked
 * before the application object exists: Qt aborts when it cannot connect.
 */
QString displayProblem(const DisplayEnvironment &environment,
                       const std::function<bool(const QString &)> &x11Opens);

/**
 * The platform to ask Qt for when none was chosen: "wayland" when only a
 * Wayland compositor can be reached (Qt itself would try X11 alone and
 * abort), otherwise empty (Qt's own choice).
 */
QString fallbackPlatform(const DisplayEnvironment &environment,
                         const std::function<bool(const QString &)> &x11Opens);

/// Whether a connection to the X display (empty: the default) can be made.
bool x11DisplayOpens(const QString &display);

/// The request the start-up paths follow (empty unless the program entry set one).
const StartupRequest &startupRequest();
void setStartupRequest(const StartupRequest &request);

/**
 * The port number the requested port goes by. A device already numbered
 * keeps its number; any other device gets the first number that names no
 * existing device (so the caption and the port component can name it).
 */
int requestedPortNumber(const StartupRequest &request);
