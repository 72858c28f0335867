#pragma once

// How the panel follows a line that reached the instrument, whoever wrote it
// (a control, the terminal, a script), so that it never goes on showing what
// it showed before as if nothing happened:
//
//   line                                   | followed by
//   ---------------------------------------+---------------------------------------
//   a plain query (":PULS1:DEL?", "*IDN?") | nothing: it changes nothing
//   a setting the panel maps, any case     | a query of exactly that setting
//     (":PULS1:POL INV", ":puls0:per 1e-3",|
//     its header alone, a word it refuses) |
//   ":PULS0:STAT ON|OFF|1|0"               | the Run button (the poll confirms it)
//   "*SAV n", a counter clear, ":SYST:UPD:EX" | nothing: no setting changes
//   "*RCL n"                               | the full read-back
//   anything else: an unknown header, a    | the full read-back; the controls are
//     ";"-joined line (unless all of it    | marked not read until it arrives
//     asks), a long form, "*RST"           |
//   an empty line                          | nothing

#include "state/InstrumentRecord.h"

#include <QStringView>

namespace state
{

struct LineFollow {
    enum class Kind { Nothing, Setting, RunState, FullReadBack } kind = Kind::Nothing;
    SettingKey setting; ///< for Kind::Setting
    bool run = false;   ///< for Kind::RunState

    static LineFollow nothing() { return {}; }
    static LineFollow query(SettingKey key) { return {Kind::Setting, key, false}; }
    static LineFollow runState(bool run) { return {Kind::RunState, {}, run}; }
    static LineFollow fullReadBack() { return {Kind::FullReadBack, {}, false}; }
    bool operator==(const LineFollow &) const = default;
};

LineFollow followOf(QStringView line);

} // namespace state
