// Tournaments played again exactly: the time-seeded stand-in seeds its matches from the clock's
// second, as the real engine does; behind a launcher made with --seed-per-run every engine run
// gets a second of its own, and the same -s gives the same tournament again, one run at a time
// or with -j, unbroken or saved and resumed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoLibfaketime = "libfaketime is not installed (apt-get install libfaketime)";

// A variable of this process's environment, which vorlane and its engines inherit, set for the
// life of the guard and then put back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The sanitizers' runtime refuses to start behind a preloaded library unless told not to look:
// a sanitized stand-in under libfaketime needs this; anything else ignores it.
std::string asan_options_for_a_preload() {
  const char* old = std::getenv("ASAN_OPTIONS");
  return std::string("verify_asan_link_order=0") + (old && *old ? ":" + std::string(old) : "");
}

// The text single-quoted for sh.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Makes the arena's engine the time-seeded stand-in behind a launcher made with --seed-per-run.
void launcher_with_seed_per_run(const Arena& arena) {
  const std::string command = quoted(MAKE_LAUNCHER) + " --quiet --seed-per-run " +
                              quoted(STANDIN_ENGINE_BIN) + " " + quoted(arena.dir()) +
                              " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Makes the arena's engine the stand-in behind a plain launcher, with its clock stopped at one
// second for every run, as for runs that all start within one second.
void launcher_within_one_second(const Arena& arena, const std::string& library) {
  arena.write("one-second.sh", "#!/bin/sh\nLD_PRELOAD=" + quoted(library) +
                                   " FAKETIME_FMT=%s FAKETIME=1577844737"
                                   " FAKETIME_DONT_FAKE_MONOTONIC=1 exec " +
                                   quoted(STANDIN_ENGINE_BIN) + " \"$@\"\n");
  fs::permissions(arena.path("one-second.sh"), fs::perms::owner_all);
  const std::string command = quoted(MAKE_LAUNCHER) + " --quiet " +
                              quoted(arena.path("one-second.sh")) + " " + quoted(arena.dir()) +
                              " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Robot files of the time-seeded stand-in: any one of them makes a run's matches follow the
// second and the seats.
std::vector<std::string> time_seeded_robots(const Arena& arena, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("t" + std::to_string(i) + ".r");
    arena.robot(names.back(), {1}, "timeseeded\n");
  }
  return names;
}

// The captures of a log, in the order they were logged: each from one "Match     1:" heading to
// the next.
std::vector<std::string> captures_of(const std::string& log) {
  const std::string first = "\nMatch     1:";
  std::vector<std::string> captures;
  for (std::size_t at = log.find(first); at != std::string::npos;) {
    const std::size_t next = log.find(first, at + 1);
    captures.push_back(log.substr(at, next == std::string::npos ? next : next - at));
    at = next;
  }
  return captures;
}

// One encounter of four robots played as 30 repeat runs of one match, one run at a time; each
// run's capture and the seats it was run with (robot names in seat order), in the order run.
struct RepeatRuns {
  std::vector<std::string> captures;
  std::vector<std::vector<std::string>> seats;
};

RepeatRuns play_repeat_runs(const Arena& arena) {
  RepeatRuns played;
  arena.write("rob.txt", command_file(30, time_seeded_robots(arena, 4), "X\nT\n"));
  RunResult run = run_vorlane(arena, {"-s=99"});
  EXPECT_EQ(run.status, 0) << run.out;
  played.captures = captures_of(arena.read("torneo.log"));
  for (const std::vector<std::string>& args : arena.engine_runs())
    played.seats.emplace_back(args.begin() + 2, args.end());  // after -l200000 and -m01
  EXPECT_EQ(played.captures.size(), 30u);
  EXPECT_EQ(played.seats.size(), 30u);
  return played;
}

}  // namespace

TEST(Replay, RepeatRunsWithinOneSecondAreOneMatchRepeatedWithoutASeedPerRun) {
  const std::string library = installed_libfaketime();
  if (library.empty()) GTEST_SKIP() << kNoLibfaketime;
  ScopedVariable asan("ASAN_OPTIONS", asan_options_for_a_preload());
  Arena arena;
  launcher_within_one_second(arena, library);
  const RepeatRuns played = play_repeat_runs(arena);
  ASSERT_EQ(played.captures.size(), played.seats.size());
  // The seats are shuffled before every run, but runs seated alike play the same match: each
  // seat order gives one capture, whichever run it is.
  std::map<std::vector<std::string>, std::set<std::string>> by_seats;
  for (std::size_t i = 0; i < played.captures.size(); ++i)
    by_seats[played.seats[i]].insert(played.captures[i]);
  for (const auto& [seats, captures] : by_seats) {
    SCOPED_TRACE(seats[0] + " " + seats[1] + " " + seats[2] + " " + seats[3]);
    EXPECT_EQ(captures.size(), 1u);
  }
  // 30 runs over at most 24 seat orders: some runs were seated alike and repeated a match.
  EXPECT_LT(by_seats.size(), played.captures.size());
  const std::set<std::string> distinct(played.captures.begin(), played.captures.end());
  EXPECT_EQ(distinct.size(), by_seats.size());
}

TEST(Replay, RepeatRunsEachPlayAMatchOfTheirOwnWithASeedPerRun) {
  if (installed_libfaketime().empty()) GTEST_SKIP() << kNoLibfaketime;
  ScopedVariable asan("ASAN_OPTIONS", asan_options_for_a_preload());
  Arena arena;
  launcher_with_seed_per_run(arena);
  const RepeatRuns played = play_repeat_runs(arena);
  // Some runs were seated alike (30 runs over at most 24 seat orders), yet no two runs played
  // the same match.
  const std::set<std::vector<std::string>> orders(played.seats.begin(), played.seats.end());
  EXPECT_LT(orders.size(), played.seats.size());
  const std::set<std::string> distinct(played.captures.begin(), played.captures.end());
  EXPECT_EQ(distinct.size(), played.captures.size());
}

namespace {

// One start of vorlane: its switches and the keys it is given.
struct Start {
  std::vector<std::string> switches;
  std::string keys;
};

// A tournament of the time-seeded stand-in, and the ways it is played.
struct Mode {
  const char* title;
  std::vector<std::string> switches;  // -f or none
  int robots;
  int matches;
  std::string options;  // command file option lines
  int half;             // encounters in the first half
  const char* log_file;
  const char* save_file;
};

const Mode kModes[] = {
    {"four robots", {}, 7, 2, "T\n", 17, "torneo.log", "incontri.dat"},
    {"face to face", {"-f"}, 8, 3, "T\n", 14, "f2f.log", "f2f.dat"},
    {"repeat runs", {}, 6, 3, "X\nT\n", 7, "torneo.log", "incontri.dat"},
};

// The keys that save after encounter n of a start: any key between encounters forces a
// standings update, S saves.
std::string save_after(int n) { return std::string(n - 1, 'a') + "S"; }

// Plays the mode's tournament in the arena through the starts given, each with the mode's
// switches first; every start but the last saves.
void play(const Arena& arena, const Mode& mode, const std::vector<Start>& starts) {
  launcher_with_seed_per_run(arena);
  arena.write("rob.txt",
              command_file(mode.matches, time_seeded_robots(arena, mode.robots), mode.options));
  for (std::size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE("start " + std::to_string(i + 1));
    std::vector<std::string> args = mode.switches;
    args.insert(args.end(), starts[i].switches.begin(), starts[i].switches.end());
    RunResult run = run_vorlane(arena, args, starts[i].keys);
    ASSERT_EQ(run.status, 0) << run.out;
    const bool last = i + 1 == starts.size();
    ASSERT_EQ(arena.exists(mode.save_file), !last);
    if (!last) {
      // The tournament's seed goes with the save, whatever the next start's switches say.
      EXPECT_NE(arena.read(mode.save_file).find("\nS=4321\n"), std::string::npos);
    }
  }
}

}  // namespace

TEST(Replay, TheSameSeedPlaysTheSameTournamentAtAnyWidthAndAcrossSaves) {
  if (installed_libfaketime().empty()) GTEST_SKIP() << kNoLibfaketime;
  ScopedVariable asan("ASAN_OPTIONS", asan_options_for_a_preload());
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.title);
    const std::string half = save_after(mode.half);
    const struct Case {
      const char* title;
      std::vector<Start> starts;
    } cases[] = {
        {"the same seed again", {{{"-s=4321"}, ""}}},
        {"eight runs at once", {{{"-s=4321", "-j=8"}, ""}}},
        {"saved half-way and resumed", {{{"-s=4321"}, "x" + half}, {{}, "xy"}}},
        {"saved half-way and resumed, eight runs at once",
         {{{"-s=4321", "-j=8"}, "x" + half}, {{"-j=8"}, "xy"}}},
        {"saved half-way at once, resumed one at a time",
         {{{"-s=4321", "-j=8"}, "x" + half}, {{"-j=1"}, "xy"}}},
        {"saved after the first encounter and again half-way, a -s of the resume ignored",
         {{{"-s=4321"}, "xS"}, {{"-s=5"}, "xy" + save_after(mode.half - 1)}, {{"-j=8"}, "xy"}}},
    };
    Arena reference;
    play(reference, mode, {{{"-s=4321"}, ""}});
    const std::string log = reference.read(mode.log_file);
    ASSERT_FALSE(captures_of(log).empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.title);
      Arena arena;
      play(arena, mode, c.starts);
      EXPECT_EQ(arena.read(mode.log_file), log);
      for (const char* file : {"scores.txt", "scores.csv"})
        EXPECT_EQ(arena.read(file), reference.read(file)) << file;
    }
    // Not a tournament that any seed would give: another seed plays other matches.
    Arena other;
    play(other, mode, {{{"-s=4322"}, ""}});
    EXPECT_NE(other.read(mode.log_file), log);
  }
}
