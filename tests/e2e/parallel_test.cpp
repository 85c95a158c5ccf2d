// Several engine runs at once give exactly the tournament that one at a time gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "e2e/harness.h"

namespace {

// Whether a working folder of runs started ahead is left in the arena.
bool has_run_folder(const Arena& arena) {
  for (const auto& entry : std::filesystem::directory_iterator(arena.dir()))
    if (entry.path().filename().string().starts_with(".vorlane-runs")) return true;
  return false;
}

// A tournament saved after its first encounter: every resume of it draws the seat shuffles from
// the generator's state the save holds, so two resumes of it shuffle alike.
void saved_tournament(const Arena& arena, const ModeCase& c) {
  write_seated_tournament(arena, c, "seated\n");
  RunResult saved = run_vorlane(arena, c.switches, "xS");
  ASSERT_EQ(saved.status, 0) << saved.out;
  ASSERT_TRUE(arena.exists(c.save_file));
}

// Resumes the same saved tournament in two arenas with the same keys, one engine run at a
// time and `width` at once.
void resume_one_and_many(const ModeCase& c, const std::string& keys, const Arena& one,
                         const Arena& many, const std::string& width = "-J=8") {
  Arena saved;
  saved_tournament(saved, c);
  one.copy_from(saved);
  many.copy_from(saved);
  std::vector<std::string> one_args = c.switches, many_args = c.switches;
  one_args.push_back("-j=1");
  many_args.push_back(width);
  ASSERT_EQ(run_vorlane(one, one_args, keys).status, 0);
  ASSERT_EQ(run_vorlane(many, many_args, keys).status, 0);
  EXPECT_FALSE(has_run_folder(many));
}

}  // namespace

TEST(Parallel, ManyRunsAtOnceGiveTheTournamentOfOneAtATime) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.title);
    Arena one, many;
    resume_one_and_many(c, "xy", one, many);  // title key, resume, on to the end
    for (const char* file : {"scores.txt", c.log_file, "counter.txt"})
      EXPECT_EQ(one.read(file), many.read(file)) << file;
    // Engines that run at once record their starts in any order, but the runs are the same.
    auto one_runs = one.engine_runs(), many_runs = many.engine_runs();
    std::sort(one_runs.begin(), one_runs.end());
    std::sort(many_runs.begin(), many_runs.end());
    EXPECT_EQ(one_runs, many_runs);
    EXPECT_FALSE(many.exists("L"));
  }
}

TEST(Parallel, SaveAfterTheSameEncounterIsTheSame) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.title);
    Arena one, many;
    // Title key, resume, four keys that force updates, then S after the fifth encounter.
    resume_one_and_many(c, "xyabcdS", one, many);
    for (const char* file : {c.save_file, c.log_file, "counter.txt", "upd.txt"})
      EXPECT_EQ(one.read(file), many.read(file)) << file;
  }
}

TEST(Parallel, RunsOfUnevenLengthGiveTheTournamentOfOneAtATime) {
  // Runs with r0.r wait 12 ms, runs with r1.r but not r0.r 4 ms, the others none: the runs
  // end far out of their order, and a long one at the head waits while those behind it end.
  // Seated robots: a run read under another run's seats scores the wrong robots.
  auto prepare = [](const Arena& arena, const std::string& options) {
    std::vector<std::string> names;
    for (int i = 0; i < 7; ++i) {
      names.push_back("r" + std::to_string(i) + ".r");
      const std::string wait = i == 0 ? "sleep 12\n" : i == 1 ? "sleep 4\n" : "";
      arena.robot(names.back(), {1}, "seated\n" + wait);
    }
    arena.write(
        "rob.txt",
        command_file(2, names,
                     options + "T\nM=4\nD=upd.txt\n"
                               "C=(wc -c < torneo.log; cat upd.txt 2>/dev/null) >> counter.txt\n"));
  };
  struct Case {
    const char* title;
    std::string options;
    std::string keys;
  } cases[] = {
      {"to the end", "", "x"},
      {"repeat runs, to the end", "X\n", "x"},
      {"saved after the sixth encounter", "", "xabcdeS"},
      {"repeat runs, saved after the fourth encounter", "X\n", "xabcS"},
  };
  for (const Case& c : cases) {
    for (const char* width : {"-j=3", "-j=8"}) {
      SCOPED_TRACE(std::string(c.title) + ", " + width);
      Arena one, many;
      prepare(one, c.options);
      prepare(many, c.options);
      ASSERT_EQ(run_vorlane(one, {"-s=4242", "-j=1"}, c.keys).status, 0);
      ASSERT_EQ(run_vorlane(many, {"-s=4242", width}, c.keys).status, 0);
      for (const char* file : {"scores.txt", "torneo.log", "counter.txt", "incontri.dat"})
        EXPECT_EQ(one.read(file), many.read(file)) << file;
      EXPECT_FALSE(many.exists("L"));
      EXPECT_FALSE(has_run_folder(many));
    }
  }
}

TEST(Parallel, ALaterRunTooLongStopsWhereOneAtATimeStops) {
  Arena arena;
  // A long path, its file name short enough for the engine.
  std::vector<std::string> names = {"a.r", "b.r", "c.r", "d.r", std::string(100, 'e') + "/e.r"};
  std::filesystem::create_directory(arena.path(std::string(100, 'e')));
  for (const std::string& n : names) arena.robot(n, {1});
  arena.write("rob.txt", command_file(1, names, "O\nT\n"));
  RunResult run = run_vorlane(arena, {"-j=4"});
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.out.find("riga di comando troppo lunga"), std::string::npos) << run.out;
  // Ordered: (a,b,c,d) runs, then (a,b,c,e...) is too long.
  EXPECT_EQ(arena.engine_runs().size(), 1u);
  EXPECT_FALSE(arena.exists("c.exe"));
  EXPECT_FALSE(has_run_folder(arena));
}

TEST(Parallel, RepeatRunsMoreThanTheRunsAtOnceScoreAsOneAtATime) {
  // Each run is scored under its own seats; the results of the stand-in follow the robots, so
  // a run read under another run's seats gives them to the wrong robots.
  const ModeCase cases[] = {
      {"three repeat runs", {}, "X\n", 4, "incontri.dat", "torneo.log", 3},
      {"five repeat runs", {}, "X\n", 6, "incontri.dat", "torneo.log", 5},
      {"face to face, five repeat runs", {"-f"}, "X\n", 5, "f2f.dat", "f2f.log", 5},
  };
  for (const ModeCase& c : cases) {
    for (const char* width : {"-j=2", "-j=3", "-j=16"}) {
      SCOPED_TRACE(std::string(c.title) + ", " + width);
      {
        Arena one, many;
        resume_one_and_many(c, "xy", one, many, width);
        for (const char* file : {"scores.txt", c.log_file, "counter.txt"})
          EXPECT_EQ(one.read(file), many.read(file)) << file;
      }
      Arena one, many;
      resume_one_and_many(c, "xyaS", one, many, width);  // saved after the second encounter
      EXPECT_EQ(one.read(c.save_file), many.read(c.save_file));
    }
  }
}

TEST(Parallel, TheWorkingFolderIsOursAlone) {
  struct Case {
    const char* title;
    std::function<void(const Arena&)> before;
    std::vector<std::string> kept;  // the user's, still there afterwards with its content
  } cases[] = {
      {"a folder of the old name",
       [](const Arena& a) {
         std::filesystem::create_directory(a.path(".vorlane-runs"));
         a.write(".vorlane-runs/keep", "mine\n");
       },
       {".vorlane-runs/keep"}},
      {"a file of the old name",
       [](const Arena& a) { a.write(".vorlane-runs", "mine\n"); },
       {".vorlane-runs"}},
      {"a folder of our form without our marker",
       [](const Arena& a) {
         std::filesystem::create_directory(a.path(".vorlane-runs.abcdef"));
         a.write(".vorlane-runs.abcdef/keep", "mine\n");
       },
       {".vorlane-runs.abcdef/keep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena arena;
    std::vector<std::string> names = {"a.r", "b.r", "c.r", "d.r", "e.r"};
    for (const std::string& n : names) arena.robot(n, {1});
    arena.write("rob.txt", command_file(2, names));
    c.before(arena);
    RunResult run = run_vorlane(arena, {"-j=4"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(arena.engine_runs().size(), 5u);
    for (const std::string& kept : c.kept) EXPECT_EQ(arena.read(kept), "mine\n") << kept;
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(arena.dir()))
      if (entry.path().filename().string().starts_with(".vorlane-runs"))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left.size(), 1u);  // the user's, and nothing of ours
  }
}

TEST(Parallel, AKilledTournamentLeavesNoEngineAndItsFolderGoesAtTheNextStart) {
  Arena arena;
  std::vector<std::string> names = {"a.r", "b.r", "c.r", "d.r", "e.r", "f.r"};
  for (const std::string& n : names) arena.robot(n, {1}, "sleep 200000\n");
  arena.write("rob.txt", command_file(1, names));
  // Killed while its engines are under way.
  PtyResult killed = run_vorlane_pty(
      arena, {"-j=4"}, {{"Premi un tasto", "x"}, {"shareware", "", 0, 1000}, {"", "", SIGKILL, 0}});
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  ASSERT_FALSE(arena.engine_runs().empty());
  EXPECT_TRUE(has_run_folder(arena));
  // Every engine died with it: no process is left working in the arena.
  bool engines_left = true;
  for (int tries = 0; tries < 3000 && engines_left; ++tries) {
    engines_left = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::error_code ignored;
      if (std::filesystem::read_symlink(entry.path() / "cwd", ignored) == arena.dir()) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state;
        if (stat >> pid >> name >> state && state != "Z") engines_left = true;
      }
    }
    if (engines_left) usleep(1000);
  }
  EXPECT_FALSE(engines_left);
  // The next start removes the folder the killed one left.
  for (const std::string& n : names) arena.robot(n, {1});
  RunResult next = run_vorlane(arena, {});
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_FALSE(has_run_folder(arena));
}
