// Who beat whom: the pair table and scores-pairs.csv against a recount from the match log, in
// both modes and with repeat runs, unbroken and across a save and a resume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"

namespace {

struct Figures {
  int games = 0, wins = 0, ties = 0;
};
using PairCount = std::map<std::pair<std::string, std::string>, Figures>;

/// Every ordered pair's figures counted again from the match log: each run's capture ends in
/// its cumulative score, "(S)" "NAME:" "wins=W" "ties=T" per seat, after one block per match.
PairCount recount(const std::string& log) {
  PairCount pairs;
  const std::string first = "\nMatch     1:";
  for (std::size_t at = log.find(first); at != std::string::npos;) {
    const std::size_t next = log.find(first, at + 1);
    const std::string capture = log.substr(at, next == std::string::npos ? next : next - at);
    at = next;
    int matches = 0;
    for (std::size_t m = capture.find("\nMatch "); m != std::string::npos;
         m = capture.find("\nMatch ", m + 1))
      ++matches;
    std::istringstream words(capture.substr(capture.rfind("Cumulative score:") + 17));
    std::vector<std::pair<std::string, Figures>> seats;
    std::string seat, name, wins, ties;
    while (words >> seat >> name >> wins >> ties)
      seats.push_back({name.substr(0, name.size() - 1),
                       {matches, std::stoi(wins.substr(5)), std::stoi(ties.substr(5))}});
    for (const auto& [row, figures] : seats)
      for (const auto& [column, unused] : seats) {
        if (row == column) continue;
        Figures& f = pairs[{row, column}];
        f.games += figures.games;
        f.wins += figures.wins;
        f.ties += figures.ties;
      }
  }
  return pairs;
}

/// scores-pairs.csv read back: after the byte-order mark and the header, "row","column",g,w,t.
PairCount read_pairs_csv(const std::string& csv) {
  PairCount pairs;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "\xEF\xBB\xBFrobot,avversario,partite,vinte,patte");
  while (std::getline(lines, line)) {
    char row[64], column[64];
    Figures f;
    if (std::sscanf(line.c_str(), "\"%63[^\"]\",\"%63[^\"]\",%d,%d,%d", row, column, &f.games,
                    &f.wins, &f.ties) != 5) {
      ADD_FAILURE() << line;
      continue;
    }
    if (f.games != 0) pairs[{row, column}] = f;
  }
  return pairs;
}

std::string two_decimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

/// 100 x points / whole (both in thirds of a point) as the page rounds it: to the nearest whole
/// percent, an exact half to the even one.
long rounded_percent(long points, long whole) {
  const long percent = 100 * points / whole, twice_rest = 2 * (100 * points % whole);
  return twice_rest > whole || (twice_rest == whole && percent % 2 != 0) ? percent + 1 : percent;
}

/// The hover text and figure the page's cell of the pair must hold.
std::string expected_cell(const PairCount& pairs, const std::string& row, const std::string& column,
                          bool face_to_face) {
  const Figures& f = pairs.at({row, column});
  const Figures& g = pairs.at({column, row});
  const double points = f.wins + f.ties / 3.0, other = g.wins + g.ties / 3.0;
  std::string title = row + " contro " + column + ": " + std::to_string(f.games) + " partite";
  if (face_to_face)
    return title + ", " + std::to_string(f.wins) + " vinte, " + std::to_string(f.ties) +
           " patte, " + std::to_string(f.games - f.wins - f.ties) + " perse\">" +
           std::to_string(rounded_percent(3L * f.wins + f.ties, 3L * f.games)) + "<small>" +
           std::to_string(f.wins) + "-" + std::to_string(f.ties) + "-" +
           std::to_string(f.games - f.wins - f.ties) + "</small>";
  const long thirds = 3L * f.wins + f.ties, other_thirds = 3L * g.wins + g.ties;
  const long share =
      thirds + other_thirds > 0 ? rounded_percent(thirds, thirds + other_thirds) : 50;
  return title + " insieme, punti per partita " + two_decimals(points / f.games) + " contro " +
         two_decimals(other / f.games) + "\">" + std::to_string(share) + "</td>";
}

std::vector<std::string> with(const ModeCase& c, const std::vector<std::string>& more) {
  std::vector<std::string> args = c.switches;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(PairTable, CellsAreARecountOfTheLogUnbrokenAndAcrossASave) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.title);
    const bool face_to_face = c.save_file == std::string("f2f.dat");
    Arena unbroken, resumed;
    write_seated_tournament(unbroken, c, "seated\n");
    write_seated_tournament(resumed, c, "seated\n");
    ASSERT_EQ(run_vorlane(unbroken, with(c, {"-s=9"}), "x").status, 0);
    // Saved after the fifth encounter, then resumed to the end.
    ASSERT_EQ(run_vorlane(resumed, with(c, {"-s=9"}), "xabcdS").status, 0);
    ASSERT_TRUE(resumed.exists(c.save_file));
    EXPECT_NE(resumed.read(c.save_file).find("\nP="), std::string::npos);
    ASSERT_EQ(run_vorlane(resumed, c.switches, "xy").status, 0);

    const PairCount counted = recount(unbroken.read(c.log_file));
    ASSERT_FALSE(counted.empty());
    for (const Arena* arena : {&unbroken, &resumed}) {
      SCOPED_TRACE(arena == &unbroken ? "unbroken" : "resumed");
      EXPECT_EQ(recount(arena->read(c.log_file)).size(), counted.size());
      const PairCount listed = read_pairs_csv(arena->read("scores-pairs.csv"));
      EXPECT_EQ(listed.size(), counted.size());
      const std::string html = arena->read("scores.html");
      for (const auto& [pair, f] : counted) {
        SCOPED_TRACE(pair.first + " against " + pair.second);
        ASSERT_TRUE(listed.count(pair));
        EXPECT_EQ(listed.at(pair).games, f.games);
        EXPECT_EQ(listed.at(pair).wins, f.wins);
        EXPECT_EQ(listed.at(pair).ties, f.ties);
        EXPECT_NE(html.find(expected_cell(counted, pair.first, pair.second, face_to_face)),
                  std::string::npos)
            << expected_cell(counted, pair.first, pair.second, face_to_face);
      }
    }
    EXPECT_EQ(resumed.read("scores-pairs.csv"), unbroken.read("scores-pairs.csv"));
    // The page up to the chart over the tournament, whose points are the updates each run saw.
    auto before_history = [](const std::string& html) {
      return without_clock(html.substr(0, html.find("<section id=\"chart-history\">")));
    };
    EXPECT_EQ(before_history(resumed.read("scores.html")),
              before_history(unbroken.read("scores.html")));
  }
}

}  // namespace
