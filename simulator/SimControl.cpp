/*
 * Turns one text line of the simulator's fault control into a ControlCommand, and supplies the
 * usage text for those lines. The parser picks a branch by the first word and the number of words,
 * checks the arguments with small helpers, and hands over a command only when the whole line is
 * valid. Nothing is carried out here. A trigger keeps its header in upper case, the form in which
 * triggerHeader() returns the header of a line, so the two compare without regard to case.
 */
#include "simulator/SimControl.h"

#include <QByteArrayList>
#include <QRegularExpression>

namespace sim
{

namespace
{

// The usage and error texts repeat these numbers as literals, so a change here has to be made
// there too.
constexpr int kMaxMs = 600000;
constexpr int kLateOnceDefaultMs = 2500;
// Also the time "move" stays away when none is given.
constexpr int kTriggerHangUpDefaultMs = 800;

// Accepts whole numbers from 0 to kMaxMs. Empty text, a suffix as in "10ms" or an overflow fails,
// and *out is then left as it was.
bool toMs(const QByteArray &text, int *out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 0 || v > kMaxMs)
        return false;
    *out = v;
    return true;
}

// The same rule as the identity options: one field of a comma-separated reply.
bool identityField(const QByteArray &text)
{
    // The class leaves out the blank but takes in the comma (0x2c), hence the separate test for
    // it.
    static const QRegularExpression allowed(QStringLiteral("^[\\x21-\\x7e]{1,32}$"));
    return allowed.match(QString::fromLatin1(text)).hasMatch() && !text.contains(',');
}

// A header a trigger waits for: one printable word of the command language.
bool triggerHeaderText(const QByteArray &text)
{
    // Two to 64 characters starting with ':' or '*', so "*IDN?" passes and a bare ":" does not.
    static const QRegularExpression allowed(QStringLiteral("^[:*][\\x21-\\x7e]{1,63}$"));
    return allowed.match(QString::fromLatin1(text)).hasMatch();
}

} // namespace

// Cuts the trimmed line at its first blank and raises its case: ":puls1:del 0.000001" gives
// ":PULS1:DEL". A question mark stays part of the header, so a query and a setting differ. An
// empty line gives an empty header.
QByteArray triggerHeader(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    const qsizetype blank = trimmed.indexOf(' ');
    return (blank < 0 ? trimmed : trimmed.left(blank)).toUpper();
}

QString controlUsage()
{
    return QStringLiteral(
        "Fault control (--control PATH): a FIFO the simulator creates and reads, one\n"
        "command a line (an existing FIFO only when it is yours and no one else may\n"
        "write to it):\n"
        "  silent on|off      stop answering (lines are still recorded) / answer again\n"
        "  delay N            answer every line N ms late from now on (0 on time)\n"
        "  late-once [N]      answer the next line N ms late (default 2500)\n"
        "  hangup N           hang up and remove the link; it reappears after N ms\n"
        "  power-cycle        settings back to defaults, output stopped, same identity\n"
        "  serial TEXT        answer the identification with this serial number\n"
        "  model TEXT         answer the identification with this model\n"
        "  garble-once        answer the next line with random bytes ended by CR\n"
        "  truncate-once      send only the first half of the next reply, without CR\n"
        "  misfit-once        answer the next query with a printable error line that\n"
        "                     answers no question (\"#ERR\")\n"
        "  run on|off         Run or Stop pressed on the instrument itself\n"
        "  stray              send a line nobody asked for (\"#MSG\") once no reply is\n"
        "                     on its way; a line arriving just after it is spoiled\n"
        "  dump FILE          write every setting, the run state and the counters to\n"
        "                     FILE as JSON (written whole, then renamed into place;\n"
        "                     never over another user's file)\n"
        "  move N [MS]        hang up and come back after MS ms (default 800) as COMN\n"
        "  on HEADER FAULT    when a line with this header next arrives (\":PULS3:DEL?\"),\n"
        "                     FAULT hits it: garble, truncate, misfit, late [N] (default 2500),\n"
        "                     silent (no reply from it on), hangup [N] (the link back\n"
        "                     after N ms, default 800); once, then disarmed\n"
        "  on clear           disarm every waiting trigger\n");
}

// On success *command is filled and *error is left alone; on failure it is the other way round.
// The verb may be in any case, but "on" and "off" after silent and run must be lower case.
bool parseControlLine(const QByteArray &line, ControlCommand *command, QString *error)
{
    // simplified() drops a trailing CR and joins runs of blanks, so no word is empty unless the
    // line is. value() gives empty text for a missing word, so the lookups below need no size
    // check.
    const QByteArrayList words = line.simplified().split(' ');
    const QByteArray verb = words.value(0).toLower();
    const QByteArray arg = words.value(1);
    const auto fail = [error](const QString &why) {
        *error = why;
        return false;
    };
    // Counts the words after the verb. A wrong count matches no branch and ends as an unknown
    // control line: "delay" alone does, while "delay abc" gets its own message.
    const auto arity = [&](int wanted) { return words.size() == wanted + 1; };
    using Kind = ControlCommand::Kind;
    ControlCommand c;
    if (verb == "silent" && arity(1) && (arg == "on" || arg == "off")) {
        c.kind = Kind::Silent;
        c.number = arg == "on" ? 1 : 0;
    } else if (verb == "delay" && arity(1)) {
        c.kind = Kind::Delay;
        if (!toMs(arg, &c.number))
            return fail(QStringLiteral("delay wants milliseconds 0-600000"));
    } else if (verb == "late-once" && (arity(0) || arity(1))) {
        c.kind = Kind::LateOnce;
        // The default goes in first and is overwritten only when a time was given.
        c.number = kLateOnceDefaultMs;
        if (arity(1) && !toMs(arg, &c.number))
            return fail(QStringLiteral("late-once wants milliseconds 0-600000"));
    } else if (verb == "hangup" && arity(1)) {
        c.kind = Kind::HangUp;
        if (!toMs(arg, &c.number))
            return fail(QStringLiteral("hangup wants milliseconds 0-600000"));
    } else if (verb == "power-cycle" && arity(0)) {
        c.kind = Kind::PowerCycle;
    } else if ((verb == "serial" || verb == "model") && arity(1)) {
        c.kind = verb == "serial" ? Kind::Serial : Kind::Model;
        if (!identityField(arg))
            return fail(QStringLiteral("an identity field is 1-32 printable characters, no comma"));
        // Taken with its case unchanged, unlike the verb.
        c.text = arg;
    } else if (verb == "garble-once" && arity(0)) {
        c.kind = Kind::GarbleOnce;
    } else if (verb == "truncate-once" && arity(0)) {
        c.kind = Kind::TruncateOnce;
    } else if (verb == "misfit-once" && arity(0)) {
        c.kind = Kind::MisfitOnce;
    } else if (verb == "stray" && arity(0)) {
        c.kind = Kind::Stray;
    } else if (verb == "run" && arity(1) && (arg == "on" || arg == "off")) {
        c.kind = Kind::RunKey;
        c.number = arg == "on" ? 1 : 0;
    } else if (verb == "move" && (arity(1) || arity(2))) {
        c.kind = Kind::Move;
        // The number holds the time away and the text holds the port: "move 7 300" gives 300 and
        // "7", "move 7" gives 800 and "7".
        c.number = kTriggerHangUpDefaultMs;
        bool ok = false;
        const int com = arg.toInt(&ok);
        if (!ok || com < 1 || com > 100)
            return fail(QStringLiteral("move wants a port number 1-100"));
        // Written back from the parsed number, so "007" becomes "7".
        c.text = QByteArray::number(com);
        if (arity(2) && !toMs(words.value(2), &c.number))
            return fail(QStringLiteral("move wants milliseconds 0-600000"));
    } else if (verb == "on" && arity(1) && arg.toLower() == "clear") {
        // "clear" cannot be mistaken for a header, since a header must start with ':' or '*'.
        c.kind = Kind::OnClear;
    } else if (verb == "on" && (arity(2) || arity(3))) {
        // What hits the line is the once-command of the same name.
        c.kind = Kind::On;
        // Raised to match what triggerHeader() returns. For example, "on :puls3:del? late 300"
        // gives the text ":PULS3:DEL?", LateOnce in then and 300 in number.
        c.text = arg.toUpper();
        if (!triggerHeaderText(c.text))
            return fail(QStringLiteral("on wants a header of the command language (:PULS1:DEL?)"));
        const QByteArray fault = words.value(2).toLower();
        const bool timed = fault == "late" || fault == "hangup";
        // Tested before the fault's name, so an unknown fault followed by a time gets this message
        // rather than the list of faults.
        if (arity(3) && !timed)
            return fail(QStringLiteral("only late and hangup take milliseconds"));
        if (fault == "garble")
            c.then = Kind::GarbleOnce;
        else if (fault == "truncate")
            c.then = Kind::TruncateOnce;
        else if (fault == "misfit")
            c.then = Kind::MisfitOnce;
        else if (fault == "silent") {
            c.then = Kind::Silent;
            // The same value "silent on" carries.
            c.number = 1;
        } else if (timed) {
            c.then = fault == "late" ? Kind::LateOnce : Kind::HangUp;
            // A triggered hangup has a default time, whereas the plain hangup command requires
            // one.
            c.number = fault == "late" ? kLateOnceDefaultMs : kTriggerHangUpDefaultMs;
            if (arity(3) && !toMs(words.value(3), &c.number))
                return fail(QStringLiteral("on … %1 wants milliseconds 0-600000")
                                .arg(QString::fromLatin1(fault)));
        } else
            return fail(QStringLiteral("on wants garble, truncate, misfit, late, silent or hangup"));
    } else if (verb == "dump" && words.size() >= 2) {
        // The rest of the line, so a path may hold blanks.
        c.kind = Kind::Dump;
        // Cut from the line itself because words has lost repeated blanks: "dump /tmp/a  b.json"
        // keeps both blanks in the path. The trimmed line starts with the verb, so skipping the
        // verb's length leaves the path.
        c.text = line.trimmed().mid(words.value(0).size()).trimmed();
    } else {
        return fail(QStringLiteral("unknown control line: ") + QString::fromLatin1(line));
    }
    *command = c;
    return true;
}

} // namespace sim
