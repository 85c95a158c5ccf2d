#pragma once
// The standings over the tournament: every robot's efficiency at the standings updates, for the
// report's chart, kept in bounded memory and carried through a save and a resume.
//
// In the save file the history is a set of lines beginning with H, a letter the save reader
// takes for no option, each short enough (at most 79 bytes with its line feed) for the save
// reader's line pieces:
//   Hs=<stride> <updates>   the thinning state (see StandingsHistory)
//   Hp=<done>               a point, oldest first: the encounters done in the whole tournament
//   Hv=<e> <e> ...          efficiencies of the point above in hundredths of a percent, -1 for a
//                           robot without games, in roster order, as many lines as they need
#include <cstdint>
#include <string>
#include <vector>

#include "record/standings_history.h"

struct Tournament;

/// An efficiency in hundredths of a percent, rounded; -1 without games.
int32_t efficiency_hundredths(float efficiency);
/// The standings of now as a point, at the given count of encounters done.
StandingsPoint standings_point(const Tournament& t, uint32_t done);
/// Notes the standings of a standings update (after encounter current) in the history.
void record_standings(Tournament& t);
/// The history and then the standings of now as the last point when they are newer: the
/// points the report draws. done is the encounters done in the whole tournament.
std::vector<StandingsPoint> history_with_now(const Tournament& t, uint32_t done);
/// The history's lines for the save file, each ending in a line end; none when it is empty.
std::string history_save_lines(const Tournament& t);
/// Reads one history line of a save file (the robot count already read; a line end is
/// ignored); false when it is no history line or cannot be trusted, and then nothing changed.
bool read_history_line(Tournament& t, const std::string& line);
/// Whether the history read so far is whole: its last point holds every robot's efficiency.
bool history_complete(const Tournament& t);
