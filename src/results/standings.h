#pragma once
// The standings table, ranked by efficiency.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "record/tournament.h"

/// The row limit of scores.txt and of the update file: every robot, whatever the roster's size.
inline constexpr int kEveryRow = std::numeric_limits<int>::max();

/// Percentage of points per game, a tie a third of a win; -1 without games.
float efficiency(const ScoreEntry& entry);
/// Roster indices best first, by the exchange sort that settles equal efficiencies.
std::vector<int> rank_order(const Tournament& t);
/// The rank of each place of order (rank_order's): equal efficiencies share the rank of the first
/// of them, as "1=" shows it.
struct SharedRank {
  int rank;     // from 1
  bool shared;  // another robot has the same efficiency
};
std::vector<SharedRank> shared_ranks(const Tournament& t, const std::vector<int>& order);
/// "3" or, for a shared rank, "3=".
std::string rank_label(const SharedRank& rank);
/// A robot's row of the standings after its rank: what "%32s %4d   %6d   %5d    %6.2f" gives of
/// its name (up to a NUL), games, wins, ties and efficiency; the name alone ("%32s") without
/// games.
std::string robot_row_text(const std::string& name, const ScoreEntry& entry);
/// The encounter_total of the final standings: their header is the final one.
constexpr uint32_t kFinalStandings = 0;
/// The standings text that write_standings writes, built in one piece.
std::string standings_text(const Tournament& t, int row_limit, uint32_t encounter_total);
/// Writes the standings: progress header (or final header when encounter_total is 0),
/// column titles, at most row_limit rows, no line end at the end.
void write_standings(const Tournament& t, std::FILE* stream, int row_limit,
                     uint32_t encounter_total);
