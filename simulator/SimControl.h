#pragma once

#include <QByteArray>
#include <QString>

namespace sim
{

/// One command of the fault control (--control PATH), one line each.
struct ControlCommand {
    enum class Kind {
        Silent,       ///< number 1: stop answering (lines are still recorded); 0: answer again
        Delay,        ///< every reply leaves `number` ms late from now on
        LateOnce,     ///< the next reply leaves `number` ms late (default 2500)
        HangUp,       ///< hang up now; the link reappears after `number` ms
        PowerCycle,   ///< settings back to defaults, output stopped, same identity
        Serial,       ///< `text` is the serial number from now on
        Model,        ///< `text` is the model from now on
        GarbleOnce,   ///< the next reply is random bytes ended by CR
        TruncateOnce, ///< the next reply loses its second half and its CR
        MisfitOnce,   ///< the next reply is a printable error, no answer to the question
        RunKey,       ///< number 1: Run pressed on the instrument; 0: Stop
        Stray,        ///< a line nobody asked for ("#MSG"), sent once the line is idle
        Dump,         ///< write the whole state to the file `text`
        Move,         ///< hang up; back after `number` ms as COM`text` (a replug)
        On,           ///< when a line with header `text` arrives, `then` hits it
        OnClear,      ///< every armed `On` disarmed
    };
    Kind kind = Kind::Silent;
    int number = 0;
    QByteArray text;
    /// For On: what hits the line (Silent, LateOnce, HangUp, GarbleOnce,
    /// TruncateOnce or MisfitOnce, with `number` as for that command).
    Kind then = Kind::Silent;
};

/// The header of a received line as a trigger names it: its first word,
/// upper case (":puls1:sync?" and ":PULS1:SYNC?" are one header).
QByteArray triggerHeader(const QByteArray &line);

/// Parses one control line (its end removed); false with the reason in error.
bool parseControlLine(const QByteArray &line, ControlCommand *command, QString *error);

/// The control commands, for --help.
QString controlUsage();

} // namespace sim
