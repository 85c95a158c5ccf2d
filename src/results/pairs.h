#pragma once
// Who beat whom: what every ordered pair of robots did in the matches they played together,
// kept in the record as the runs are scored and carried through a save and a resume.
//
// In the save file the pair figures are lines beginning with P, a letter the save reader of
// older programs takes for no option, each at most 79 bytes with its line feed:
//   P=<row> <column> <games> <wins> <ties> [<games> <wins> <ties> ...]
// the row robot's figures against the column robot and the robots after it in roster order;
// a pair without games is left out, and so is a robot against itself.
#include <cstdint>
#include <string>
#include <vector>

#include "record/tournament.h"

/// The figures of row against column; all zero where they never met.
PairEntry pair_entry(const Tournament& t, int row, int column);
/// The figures of row against column, to be changed; the table is made on first use.
PairEntry& pair_entry_to_change(Tournament& t, int row, int column);
/// Adds one scored run to the pairs of its seats (roster indices): matches games each, and the
/// wins and ties each seat's robot made in it.
void add_run_to_pairs(Tournament& t, const std::vector<uint8_t>& seats, int matches,
                      const std::vector<int>& wins, const std::vector<int>& ties);
/// The figures of every ordered pair among seats, to put back with restore_pairs.
std::vector<PairEntry> pairs_among(const Tournament& t, const std::vector<uint8_t>& seats);
/// Puts back what pairs_among took of the same seats.
void restore_pairs(Tournament& t, const std::vector<uint8_t>& seats,
                   const std::vector<PairEntry>& figures);
/// The pair lines for the save file, each ending in a line end; none when no pair has games.
std::string pair_save_lines(const Tournament& t);
/// Reads one pair line of a save file (the robot count already read; a line end is ignored);
/// false when it is no pair line or cannot be trusted, and then nothing changed.
bool read_pair_line(Tournament& t, const std::string& line);
