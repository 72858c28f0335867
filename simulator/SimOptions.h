#pragma once

#include "simulator/SimInstrument.h"

#include <QString>
#include <QStringList>

namespace sim
{

/// Everything the simulator is started with: where its port appears, what
/// it records, the instrument's identity and the misbehaviour asked for.
struct SimOptions {
    QString portDir; ///< folder that receives the link COM<com>
    int com = 5;
    QString transcriptPath; ///< empty: no transcript
    SimConfig instrument;
    bool silent = false;       ///< records lines but never answers
    int delayMs = 0;           ///< each reply leaves this late
    bool garbage = false;      ///< random bytes instead of the reply (still ended by CR)
    bool noTerminator = false; ///< replies without their CR
    int disconnectAfter = 0;   ///< hang up after this many lines; 0 never
    int lineRate = 0;          ///< baud whose byte time paces each reply byte; 0 at once
    QString controlPath;       ///< FIFO of fault control commands; empty: none
};

enum class OptionsOutcome { Run, Help, Error, Version };

/// Parses the command line (args[0] is the program). On Error, message says why.
OptionsOutcome parseSimOptions(const QStringList &args, SimOptions *options, QString *message);

/// The --help text.
QString simUsage();

} // namespace sim
