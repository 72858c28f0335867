/*
 * Turns the command line into a SimOptions record and builds the help text. One table of options
 * serves both: parseSimOptions looks up each name there to learn whether it takes a value, and
 * simUsage prints the same entries. Parsing stops at the first error, and the caller's record is
 * written only when the outcome is Run, so after any other outcome it is unchanged.
 */
#include "simulator/SimOptions.h"

#include "simulator/SimControl.h"

#include <QRegularExpression>

#include <limits>

namespace sim
{

namespace
{

struct OptionText {
    const char *name;
    const char *value; // nullptr for a switch
    const char *help;
};

// An entry here makes an option known and lists it in the help, but its effect comes from the
// branch of the same name in parseSimOptions; without that branch it would be accepted and
// ignored.
constexpr OptionText kOptions[] = {
    {"port-dir", "DIR", "folder for the port link (default $VTLK40_PORT_DIR)"},
    {"com", "N", "port number: the link is DIR/COM<N> (default 5)"},
    {"transcript", "FILE", "record every received line as \"HH:MM:SS.mmm <line>\""},
    {"state", "FILE", "keep settings and slots 1-6 in FILE across runs"},
    {"serial", "TEXT", "serial number in the identification (default 40123)"},
    {"model", "TEXT", "model in the identification (default K40)"},
    {"maker", "TEXT", "maker in the identification (default VTL)"},
    {"firmware", "X.Y.Z", "firmware version (default 2.1.0)"},
    {"fpga", "X.Y.Z", "FPGA version (default 1.3.2)"},
    {"resolution", "4|5", "timing resolution in ns reported by :PULS0:RES? (default 4)"},
    {"fault", "N", "code *ERS? reports: 1 over current, 2 over temperature, 3 fan"},
    {"trigger-period", "SECONDS",
     "period of the signal on the trigger input (default 0.001, "
     "0 none)"},
    {"echo", nullptr, "start with the USB and BLUE command echo on"},
    {"silent", nullptr, "never answer"},
    {"delay-ms", "N", "answer N ms late"},
    {"garbage", nullptr, "answer random bytes (NULs included) ended by CR"},
    {"no-terminator", nullptr, "leave the CR off every reply"},
    {"disconnect-after", "N", "hang up after N lines and remove the link"},
    {"line-rate", "BAUD", "pace reply bytes like a real line (86.8 us a byte at 115200)"},
    {"control", "PATH", "create the FIFO PATH and take fault control commands from it"},
    {"help", nullptr, "show this text"},
    {"version", nullptr, "show the simulator's version"},
};

const OptionText *findOption(const QString &name)
{
    for (const OptionText &o : kOptions)
        if (name == QLatin1String(o.name))
            return &o;
    return nullptr;
}

// Both limits are inclusive. On failure out keeps its former value.
bool toInt(const QString &text, int min, int max, int *out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// Identity fields go into one comma-separated reply line, so they may not
// carry its separators or line ends.
bool identityText(const QString &text, QByteArray *out)
{
    // The range runs from space to tilde, so toLatin1 cannot lose a character, and an empty text
    // fails too. The comma lies inside that range and therefore needs its own test.
    static const QRegularExpression allowed(QStringLiteral("^[\\x20-\\x7e]{1,32}$"));
    if (!allowed.match(text).hasMatch() || text.contains(QLatin1Char(',')))
        return false;
    *out = text.toLatin1();
    return true;
}

} // namespace

QString simUsage()
{
    QString s = QStringLiteral(
        "Usage: vtlk40-sim [options]\n"
        "Simulates the K40 pulse and delay generator on a pseudo-terminal reachable as\n"
        "DIR/COM<N>. Every line ended by CR LF (or CR, or LF) gets one reply ended by CR:\n"
        "a query its value, a setting \"ok\", a refused line \"?<code> <text>\"\n"
        "(1 unknown command, 2 malformed argument, 3 out of range, 4 no query form,\n"
        "5 line too long, 6 query only). Runs until SIGINT or SIGTERM.\n"
        "Transcript lines hold the received line without its end, non-printables\n"
        "escaped as \\r \\n \\t \\\\ \\xHH.\n\nOptions:\n");
    for (const OptionText &o : kOptions) {
        QString left = QStringLiteral("  --") + QLatin1String(o.name);
        if (o.value)
            left += QLatin1Char(' ') + QLatin1String(o.value);
        // Pads the left column to 28 characters so the help texts line up; a longer entry would be
        // kept whole and push its text right.
        s += left.leftJustified(28) + QLatin1String(o.help) + QLatin1Char('\n');
    }
    return s + QLatin1Char('\n') + controlUsage();
}

OptionsOutcome parseSimOptions(const QStringList &args, SimOptions *options, QString *message)
{
    SimOptions o;
    // Read before the arguments, so that --port-dir replaces the value from the environment.
    o.portDir = qEnvironmentVariable("VTLK40_PORT_DIR");
    const auto fail = [message](const QString &text) {
        *message = text;
        return OptionsOutcome::Error;
    };
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString arg = args[i];
        if (!arg.startsWith(QLatin1String("--")))
            return fail(QStringLiteral("unexpected argument: ") + arg);
        arg = arg.mid(2);
        QString value;
        // Only the first equals sign splits, so "--serial=A=B" gives the value "A=B". "--state="
        // gives an empty value and does not take the next argument.
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const bool inlineValue = eq >= 0;
        if (inlineValue) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        const OptionText *opt = findOption(arg);
        if (!opt)
            return fail(QStringLiteral("unknown option: --") + arg);
        if (opt->value && !inlineValue) {
            // The next argument is taken as the value whatever it looks like: "--state --echo"
            // names a file "--echo" and leaves the echo off.
            if (++i >= args.size())
                return fail(QStringLiteral("--") + arg + QStringLiteral(" needs a value"));
            value = args[i];
        } else if (!opt->value && inlineValue) {
            return fail(QStringLiteral("--") + arg + QStringLiteral(" takes no value"));
        }
        const QString bad = QStringLiteral("bad value for --") + arg + QStringLiteral(": ") + value;
        SimConfig &ins = o.instrument;
        // Branches that check their value clear this flag, and the shared test below reports it.
        // The firmware branch also refuses a hyphen, because the identification reply joins
        // firmware and FPGA version with one.
        bool ok = true;
        // Help and version return at once, so they need no port folder and later arguments are not
        // looked at; an error in an earlier argument has already ended the parsing.
        if (arg == QLatin1String("help"))
            return OptionsOutcome::Help;
        else if (arg == QLatin1String("version"))
            return OptionsOutcome::Version;
        else if (arg == QLatin1String("port-dir"))
            o.portDir = value;
        else if (arg == QLatin1String("com"))
            ok = toInt(value, 1, 255, &o.com);
        else if (arg == QLatin1String("transcript"))
            o.transcriptPath = value;
        else if (arg == QLatin1String("state"))
            ins.statePath = value;
        else if (arg == QLatin1String("serial"))
            ok = identityText(value, &ins.serial);
        else if (arg == QLatin1String("model"))
            ok = identityText(value, &ins.model);
        else if (arg == QLatin1String("maker"))
            ok = identityText(value, &ins.maker);
        else if (arg == QLatin1String("firmware"))
            ok = identityText(value, &ins.firmware) && !value.contains(QLatin1Char('-'));
        else if (arg == QLatin1String("fpga"))
            ok = identityText(value, &ins.fpga);
        else if (arg == QLatin1String("resolution"))
            ok = toInt(value, 4, 5, &ins.resolution);
        else if (arg == QLatin1String("fault"))
            ok = toInt(value, 0, 255, &ins.fault);
        else if (arg == QLatin1String("trigger-period")) {
            ins.triggerPeriod = value.toDouble(&ok);
            ok = ok && ins.triggerPeriod >= 0 && ins.triggerPeriod <= 1000;
        } else if (arg == QLatin1String("echo"))
            ins.echo = true;
        else if (arg == QLatin1String("silent"))
            o.silent = true;
        else if (arg == QLatin1String("delay-ms"))
            ok = toInt(value, 0, 600000, &o.delayMs);
        else if (arg == QLatin1String("garbage"))
            o.garbage = true;
        else if (arg == QLatin1String("no-terminator"))
            o.noTerminator = true;
        else if (arg == QLatin1String("disconnect-after"))
            ok = toInt(value, 0, std::numeric_limits<int>::max(), &o.disconnectAfter);
        else if (arg == QLatin1String("control"))
            o.controlPath = value;
        else if (arg == QLatin1String("line-rate"))
            ok = toInt(value, 0, 4000000, &o.lineRate);
        if (!ok)
            return fail(bad);
    }
    // Checked after the loop, when both sources of the folder have had their turn. An empty
    // --port-dir also ends here, even with the environment variable set.
    if (o.portDir.isEmpty())
        return fail(QStringLiteral("no port folder: give --port-dir DIR or set VTLK40_PORT_DIR"));
    *options = o;
    return OptionsOutcome::Run;
}

} // namespace sim
