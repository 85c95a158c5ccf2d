// Whole tournaments with the stand-in engine, compared with results computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>

#include "e2e/harness.h"

namespace {

struct Robot {
  std::string name;
  std::vector<int> strengths;
};

struct Expected {
  int games = 0, wins = 0, ties = 0;
};

// Every group of `group` roster indices whose lowest member is below limit, in order.
std::vector<std::vector<int>> groups(int n, int group, int limit) {
  std::vector<std::vector<int>> all;
  std::vector<int> seats(group);
  auto fill = [&](auto&& self, int depth, int from) -> void {
    if (depth == group) {
      all.push_back(seats);
      return;
    }
    for (int i = from; i < (depth == 0 ? std::min(limit, n) : n); ++i) {
      seats[depth] = i;
      self(self, depth + 1, i + 1);
    }
  };
  fill(fill, 0, 0);
  return all;
}

// What the stand-in engine gives: in match m the strongest robot wins, several strongest tie.
std::vector<Expected> expected_scores(const std::vector<Robot>& roster, int group, int limit,
                                      int matches, bool repeat_runs) {
  std::vector<Expected> scores(roster.size());
  int runs = repeat_runs ? matches : 1;
  int per_run = repeat_runs ? 1 : matches;
  for (const std::vector<int>& encounter : groups(static_cast<int>(roster.size()), group, limit)) {
    for (int run = 0; run < runs; ++run) {
      for (int m = 1; m <= per_run; ++m) {
        int best = -1;
        std::vector<int> strongest;
        for (int r : encounter) {
          const std::vector<int>& s = roster[r].strengths;
          int strength = s[(m - 1) % s.size()];
          if (strength > best) strongest.clear(), best = strength;
          if (strength == best) strongest.push_back(r);
        }
        for (int r : encounter) scores[r].games++;
        if (strongest.size() == 1)
          scores[strongest[0]].wins++;
        else
          for (int r : strongest) scores[r].ties++;
      }
    }
  }
  return scores;
}

// The final standings text for those scores.
std::string final_standings(const std::vector<Robot>& roster, const std::vector<Expected>& s) {
  std::vector<float> eff;
  for (const Expected& e : s)
    eff.push_back(e.games == 0 ? -1.0f
                               : static_cast<float>((e.wins + e.ties / 3.0) * 100.0 / e.games));
  std::vector<int> order;
  for (std::size_t i = 0; i < s.size(); ++i) order.push_back(static_cast<int>(i));
  for (std::size_t i = 0; i < order.size(); ++i)
    for (std::size_t j = i; j < order.size(); ++j)
      if (eff[order[i]] < eff[order[j]]) std::swap(order[i], order[j]);
  std::string text =
      " Risultati finali:\nPos                     Robot   - partite - vinte - patte -  eff.%";
  char row[200];
  for (std::size_t i = 0; i < order.size(); ++i) {
    int r = order[i];
    std::string name = roster[r].name + " ";
    if (s[r].games)
      std::snprintf(row, sizeof row, "\n%2d%32s %4d   %6d   %5d    %6.2f", int(i + 1), name.c_str(),
                    s[r].games, s[r].wins, s[r].ties, double(eff[r]));
    else
      std::snprintf(row, sizeof row, "\n%2d%32s", int(i + 1), name.c_str());
    text += row;
  }
  return text;
}

std::vector<std::string> names_of(const std::vector<Robot>& robots) {
  std::vector<std::string> names;
  for (const Robot& r : robots) names.push_back(r.name);
  return names;
}

const std::vector<Robot> kSix = {
    {"alpha.r", {3, 1}}, {"bravo.r", {2, 2, 5}}, {"charlie.r", {1}},
    {"delta.r", {3}},    {"echo.r", {0, 4}},     {"rob/fox.r", {2}},
};

struct TournamentCase {
  const char* title = "";
  std::vector<std::string> switches = {};
  std::string options = "";  // option lines of the command file
  int listed = 6;            // robots of kSix listed in the command file
  int matches = 3;
  bool face_to_face = false;
  bool repeat_runs = false;
  std::string switch_robot = "";  // robot of -r, taken from kSix's last entry
  int limit = 0;
};

}  // namespace

TEST(Tournament, EndsWithTheScoresTheEngineGave) {
  const TournamentCase cases[] = {
      {.title = "four robots"},
      {.title = "face to face",
       .switches = {"-f"},
       .listed = 5,
       .matches = 4,
       .face_to_face = true},
      {.title = "repeat runs by option", .options = "X\n", .listed = 5, .repeat_runs = true},
      {.title = "repeat runs by switch, face to face",
       .switches = {"-F", "-x"},
       .listed = 4,
       .face_to_face = true,
       .repeat_runs = true},
      {.title = "robot of -r with L=1",
       .switches = {"-l=1"},
       .listed = 5,
       .matches = 2,
       .switch_robot = "rob/fox.r",
       .limit = 1},
      {.title = "ordered", .options = "O\n", .matches = 1},
      {.title = "fewer robots than seats", .listed = 3, .matches = 2},
      {.title = "match count from -m", .switches = {"-m=7"}, .listed = 4, .matches = 7},
  };
  for (const TournamentCase& c : cases) {
    SCOPED_TRACE(c.title);
    Arena arena;
    std::vector<Robot> roster;
    if (!c.switch_robot.empty()) roster.push_back(kSix.back());
    std::vector<Robot> listed(kSix.begin(), kSix.begin() + c.listed);
    roster.insert(roster.end(), listed.begin(), listed.end());
    std::filesystem::create_directory(arena.path("rob"));
    for (const Robot& r : kSix) arena.robot(r.name, r.strengths);
    int file_matches = c.switches.size() && c.switches[0].starts_with("-m") ? 2 : c.matches;
    arena.write("rob.txt", command_file(file_matches, names_of(listed), c.options));

    std::vector<std::string> args = c.switches;
    if (!c.switch_robot.empty()) args.push_back("-r=" + c.switch_robot);
    RunResult run = run_vorlane(arena, args);
    ASSERT_EQ(run.status, 0) << run.out;

    int group = c.face_to_face ? 2 : 4;
    int limit = c.limit ? c.limit : static_cast<int>(roster.size());
    std::vector<Expected> scores = expected_scores(roster, group, limit, c.matches, c.repeat_runs);
    EXPECT_EQ(arena.read("scores.txt"), final_standings(roster, scores));
    EXPECT_NE(run.out.find("\n\n I risultati sono stati salvati nel file SCORES.TXT\n"),
              std::string::npos);

    // Every run: -l200000, the match count in the mode's digits, the seated names.
    std::vector<std::vector<int>> encounters =
        groups(static_cast<int>(roster.size()), group, limit);
    auto runs = arena.engine_runs();
    int per_encounter = c.repeat_runs ? c.matches : 1;
    ASSERT_EQ(runs.size(), encounters.size() * per_encounter);
    char count[8];
    std::snprintf(count, sizeof count, c.face_to_face ? "-m%04d" : "-m%02d",
                  c.repeat_runs ? 1 : c.matches);
    std::multiset<std::multiset<std::string>> expected_sets, seen_sets;
    for (const auto& e : encounters) {
      std::multiset<std::string> set;
      for (int r : e) set.insert(roster[r].name);
      for (int i = 0; i < per_encounter; ++i) expected_sets.insert(set);
    }
    std::vector<std::multiset<std::string>> in_order;
    for (const auto& args_of_run : runs) {
      ASSERT_EQ(args_of_run.size(), 2u + group);
      EXPECT_EQ(args_of_run[0], "-l200000");
      EXPECT_EQ(args_of_run[1], count);
      std::multiset<std::string> set(args_of_run.begin() + 2, args_of_run.end());
      seen_sets.insert(set);
      in_order.push_back(set);
    }
    EXPECT_EQ(seen_sets, expected_sets);
    if (c.options == "O\n") {
      for (std::size_t i = 0; i < encounters.size(); ++i) {
        std::multiset<std::string> set;
        for (int r : encounters[i]) set.insert(roster[r].name);
        EXPECT_EQ(in_order[i], set) << "encounter " << i;
      }
    }
    for (const char* gone : {"c.exe", "L", "incontri.dat", "f2f.dat"})
      EXPECT_FALSE(arena.exists(gone)) << gone;
  }
}

TEST(Tournament, ANewTournamentPutsTheLastOnesResultsAwayWhole) {
  Arena arena;
  const std::vector<std::string> ten = {"a.r", "b.r", "c.r", "d.r", "e.r",
                                        "f.r", "g.r", "h.r", "i.r", "j.r"};
  for (std::size_t i = 0; i < ten.size(); ++i) arena.robot(ten[i], {int(i % 3), 2});
  arena.write("rob.txt", command_file(2, ten, "T\n"));
  ASSERT_EQ(run_vorlane(arena, {}).status, 0);
  const std::vector<std::string> results = {"scores.txt", "scores.html", "scores.csv",
                                            "scores-pairs.csv", "torneo.log"};
  std::map<std::string, std::string> finished;
  for (const std::string& name : results) {
    ASSERT_TRUE(arena.exists(name)) << name;
    finished[name] = arena.read(name);
  }

  // A four-robot test in the same folder, with a log of its own.
  arena.write("four.txt", command_file(1, {"a.r", "b.r", "c.r", "d.r"}, "T\n"));
  RunResult second = run_vorlane(arena, {"four.txt"});
  ASSERT_EQ(second.status, 0);
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(arena.dir()))
    if (entry.path().filename().string().starts_with("risultati-"))
      folders.push_back(entry.path().filename().string());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_NE(
      second.out.find("I risultati del torneo precedente sono nella cartella " + folders[0] + "\n"),
      std::string::npos)
      << second.out;
  for (const auto& [name, content] : finished) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(arena.read(folders[0] + "/" + name) == content);
    EXPECT_NE(arena.read(name), content);  // the new tournament's own
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(arena.path(folders[0])),
                          std::filesystem::directory_iterator()),
            static_cast<long>(finished.size()));

  // A third start: the four-robot test's results go to a folder of their own too.
  ASSERT_EQ(run_vorlane(arena, {"four.txt"}).status, 0);
  int now = 0;
  for (const auto& entry : std::filesystem::directory_iterator(arena.dir()))
    now += entry.path().filename().string().starts_with("risultati-");
  EXPECT_EQ(now, 2);
}

TEST(Tournament, TrialRunsRefuseARobotThatDoesNotCompileBeforeAnythingIsWritten) {
  const std::string refusal =
      "Questi robot non hanno superato la prova con il motore fatta prima del primo incontro:\n"
      "il motore non ne ha dato i risultati, di solito perche' non compilano.\n"
      "Corretti o tolti questi robot il torneo puo' partire (-n salta la prova):\n"
      "  c.r\n"
      "      il motore ha scritto:\n"
      "        ** Error ** syntax error\n"
      "  g.r\n"
      "      il motore ha scritto:\n"
      "        ** Error ** syntax error\n"
      "Il torneo non e' partito e nessun file e' stato cambiato.\n";
  struct Case {
    const char* title;
    std::vector<std::string> switches;
  } cases[] = {{"four robots", {}}, {"face to face, four at once", {"-f", "-j=4"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena arena;
    const std::vector<std::string> names = {"a.r", "b.r", "c.r", "d.r", "e.r", "f.r", "g.r"};
    for (const std::string& name : names)
      arena.robot(name, {1}, name == "c.r" || name == "g.r" ? "nocompile\n" : "");
    arena.write("rob.txt", command_file(2, names, "T\n"));
    arena.write("scores.txt", "an earlier tournament's\n");
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(arena.dir()))
      before[entry.path().filename().string()] = arena.read(entry.path().filename().string());
    RunResult run = run_vorlane(arena, c.switches);
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(run.out.ends_with(refusal)) << run.out;
    EXPECT_TRUE(arena.engine_runs().empty());  // no encounter ran
    EXPECT_FALSE(arena.all_engine_runs().empty());
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(arena.dir()))
      if (entry.path().filename() != "engine-runs.txt")
        after[entry.path().filename().string()] = arena.read(entry.path().filename().string());
    before.erase("engine-runs.txt");
    EXPECT_EQ(after, before);

    // -n skips them: the tournament starts, and its first encounter that seats c.r stops it.
    RunResult skipped = run_vorlane(arena, [&] {
      std::vector<std::string> args = c.switches;
      args.push_back("-n");
      return args;
    }());
    EXPECT_EQ(skipped.status, 255);
    EXPECT_NE(skipped.out.find("Il motore non ha dato i risultati"), std::string::npos);
  }
}
