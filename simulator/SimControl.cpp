#include "simulator/SimControl.h"

#include <QByteArrayList>
#include <QRegularExpression>

namespace sim
{

namespace
{

constexpr int kMaxMs = 600000;
constexpr int kLateOnceDefaultMs = 2500;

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
    static const QRegularExpression allowed(QStringLiteral("^[\\x21-\\x7e]{1,32}$"));
    return allowed.match(QString::fromLatin1(text)).hasMatch() && !text.contains(',');
}

} // namespace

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
        "  dump FILE          write every setting, the run state and the counters to\n"
        "                     FILE as JSON (written whole, then renamed into place;\n"
        "                     never over another user's file)\n");
}

bool parseControlLine(const QByteArray &line, ControlCommand *command, QString *error)
{
    const QByteArrayList words = line.simplified().split(' ');
    const QByteArray verb = words.value(0).toLower();
    const QByteArray arg = words.value(1);
    const auto fail = [error](const QString &why) {
        *error = why;
        return false;
    };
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
        c.text = arg;
    } else if (verb == "garble-once" && arity(0)) {
        c.kind = Kind::GarbleOnce;
    } else if (verb == "truncate-once" && arity(0)) {
        c.kind = Kind::TruncateOnce;
    } else if (verb == "dump" && words.size() >= 2) {
        // The rest of the line, so a path may hold blanks.
        c.kind = Kind::Dump;
        c.text = line.trimmed().mid(words.value(0).size()).trimmed();
    } else {
        return fail(QStringLiteral("unknown control line: ") + QString::fromLatin1(line));
    }
    *command = c;
    return true;
}

} // namespace sim
