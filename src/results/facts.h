#pragma once
// The tournament's facts that the report tells and a save carries: when it began, how long its
// encounters have run across sittings, and the settings a resume no longer reads from the
// command file.
//
// In the save file they are one line beginning with E, a letter the save reader of older
// programs takes for no option:
//   E=<started> <play_seconds> <L> <r>
// the calendar second the tournament began (0 unknown), the whole seconds its encounters ran,
// the L of its command file and 1 when switch -r put a robot in the roster; no line when all
// four are 0.
#include <cstdint>
#include <string>

#include "record/tournament.h"

/// The time the encounters have run: the earlier sittings' and this one's so far.
uint64_t play_ms(const Tournament& t);
/// The facts line for the save file, ending in a line end; empty when nothing is known.
std::string facts_save_line(const Tournament& t);
/// Reads the facts line of a save file (a line end is ignored); false when it is no facts line
/// or cannot be trusted, and then nothing changed.
bool read_facts_line(Tournament& t, const std::string& line);
