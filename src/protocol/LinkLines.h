#pragma once

#include <QString>
#include <QStringView>

/**
 * Lines that change the link itself rather than a setting: the panel pairs
 * every line it sends with exactly one reply line, so a line that makes the
 * instrument answer otherwise (its command echo) would cut the panel off from
 * it for every later exchange. Such lines are refused from the terminal and
 * the command socket.
 *
 *   line (any letter case, short or long keywords)  | effect
 *   ------------------------------------------------+-------------
 *   ":SYST:COMM:USB:ECH ON" / ":SYSTem:COMMunicate:USB:ECHo 1" | Echo
 *   ":SYST:COMM:BLUE:ECH OFF"                       | Echo
 *   ":PULS1:DEL 1e-6;:SYST:COMM:USB:ECH ON"         | Echo (any part)
 *   ":SYST:COMM:USB:ECH OFF;BLUE:ECH ON"            | Echo (a part relative to the one before)
 *   ":SYST:COMM:USB:ECH?"                           | None (a query changes nothing)
 *   ":PULS1:DEL 1e-6"                               | None
 */
enum class LinkChange { None, Echo };

LinkChange linkChangeOf(QStringView line);

/// Why such a line is not sent, for the terminal and a script's error line;
/// empty for LinkChange::None.
QString linkChangeRefusal(LinkChange change);
