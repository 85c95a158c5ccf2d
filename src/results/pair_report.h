#pragma once
// Who beat whom in the report: the table of every pair of robots (in scores.html, or in a page
// of its own, scores-pairs.html, for a large roster) and scores-pairs.csv.
//
// scores-pairs.csv: UTF-8 with a byte-order mark, a header row, then one row per ordered pair
// of different robots, both in the order of the standings, fields
//   robot,avversario,partite,vinte,patte
// the matches the two played together and the first robot's wins and ties in them; names
// quoted as in scores.csv; LF line ends.
#include <string>
#include <vector>

#include "record/tournament.h"

/// Robots above this many get the pair table on a page of its own.
constexpr int kPairsInReport = 64;

/// One cell of the pair table: how the row's robot did against the column's.
struct PairCell {
  bool met = false;  // they played matches together
  int games = 0;     // those matches
  int wins = 0;      // the row's wins, ties and losses in them (face to face)
  int ties = 0;
  int losses = 0;
  double value = -1;      // face to face the row's efficiency against the column's robot, with
                          // four robots the row's share of the two robots' points; percent, -1 none
  int percent = -1;       // value as shown: a whole percent, rounded from whole numbers, an
                          //   exact half to the even one, so that equal figures show alike
  int share = -1;         // the row's share of the two robots' points, so rounded: its colour
  double row_points = 0;  // points per game in the shared matches: the row's robot's
  double column_points = 0;  //   and the column's (four robots)
};

/// The cell of row against column (roster indices).
PairCell pair_cell(const Tournament& t, bool face_to_face, int row, int column);
/// The colour class of a cell's whole percent: "v0" to "v10", as far from "v5" on either side for
/// a figure and its mirror (100 less it); "none" for a negative one.
std::string colour_class(int percent);
/// Whether the pair table goes on a page of its own.
bool pairs_on_own_page(const Tournament& t);
/// The pair table's style rules.
const char* pairs_style();
/// The section with the pair table, robots in the order of the standings; headed when it is
/// part of the report (on a page of its own the page's title heads it).
std::string pairs_section(const Tournament& t, bool face_to_face, const std::vector<int>& order,
                          bool headed);
/// The text of scores-pairs.csv.
std::string pairs_csv(const Tournament& t);
