#include "tournament/encounter_loop.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "platform/random.h"
#include "platform/signals.h"
#include "support/runners.h"
#include "support/save_text.h"
#include "support/scratch.h"
#include "support/syncs.h"
#include "tournament/schedule.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSeed = 977;

/// A tournament of n robots r0.r, r1.r, ... in a shuffled schedule, with repeat runs as given
/// (each of one match) or one run of `matches` matches, and the generator at kSeed.
Tournament tournament(const ModeProfile& profile, int n, int16_t repetitions, int matches = 1) {
  Tournament t;
  t.robot_count = static_cast<int16_t>(n);
  for (int i = 0; i < n; ++i) t.roster[i] = "r" + std::to_string(i) + ".r ";
  t.limit_first = static_cast<int16_t>(n);
  t.matches_per_encounter = static_cast<int16_t>(matches);
  t.repetitions = repetitions;
  build_schedule(t, profile);
  random_seed(kSeed);
  shuffle_schedule(t, profile);
  random_seed(kSeed);
  return t;
}

/// The scoreboard the first-seat engine gives, run one at a time from kSeed.
std::vector<ScoreEntry> first_seat_reference(Tournament t, const ModeProfile& profile,
                                             uint32_t encounters) {
  random_seed(kSeed);
  const int g = profile.group_size;
  for (uint32_t k = 0; k < encounters; ++k)
    for (int r = 0; r < t.repetitions; ++r) {
      shuffle_seats(t, k, profile);
      for (int s = 0; s < g; ++s)
        t.scoreboard[t.schedule[k * g + s]].games += t.matches_per_encounter;
      t.scoreboard[t.schedule[k * g]].wins += t.matches_per_encounter;
    }
  random_seed(kSeed);
  return std::vector<ScoreEntry>(t.scoreboard.begin(), t.scoreboard.begin() + t.robot_count);
}

/// What a tournament run through the loop left behind.
struct Played {
  int status = -1;  // ProcessExit status; 300 for Interrupted
  std::string out;
  std::vector<ScoreEntry> scoreboard;
  std::string scores, save, log;
  std::set<std::string> files;  // the scratch directory afterwards
};

/// Runs the loop over t with -j=width, keys as standard input, the runner given, the
/// generator from kSeed, in the emptied scratch directory.
Played play(Tournament t, const ModeProfile& profile, int width, FakeEngineRunner& runner,
            const std::string& keys = "", bool with_log = false) {
  for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  write_whole("c.exe", "engine");
  t.parallel_runs = width;
  random_seed(kSeed);
  if (with_log) {
    t.log_mode = LogMode::New;
    t.log = std::fopen(profile.log_file, "wb");
  }
  StdinBytes input(keys);
  Played played;
  played.out = run_captured(
      [&] {
        try {
          run_encounters(t, profile, runner);
        } catch (const Interrupted&) {
          played.status = 300;
        }
      },
      played.status);
  if (t.log) std::fclose(t.log);
  played.scoreboard.assign(t.scoreboard.begin(), t.scoreboard.begin() + t.robot_count);
  played.scores = read_whole("scores.txt");
  played.save = read_whole(profile.save_file);
  played.log = read_whole(profile.log_file);
  played.files = directory_entries();
  return played;
}

/// Block 4 of a save file: the encounters left, after the robot count, the match count and
/// one line per robot.
int encounters_left(const std::string& save) {
  std::istringstream lines(save);
  std::string line;
  std::getline(lines, line);
  const int robots = std::stoi(line);
  for (int i = 0; i <= robots + 1; ++i) std::getline(lines, line);
  return std::stoi(line);
}

void expect_same_scoreboard(const std::vector<ScoreEntry>& got,
                            const std::vector<ScoreEntry>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t r = 0; r < got.size(); ++r) {
    SCOPED_TRACE("robot " + std::to_string(r));
    EXPECT_EQ(got[r].games, expected[r].games);
    EXPECT_EQ(got[r].wins, expected[r].wins);
    EXPECT_EQ(got[r].ties, expected[r].ties);
  }
}

/// In which order the fake's runs end: the newest first (the run awaited ends last, so every
/// run the look-ahead holds starts before it), the oldest first, or scrambled.
enum class Ends { NewestFirst, OldestFirst, Scrambled };

FakeEngineRunner first_seat_runner(Ends ends = Ends::NewestFirst) {
  FakeEngineRunner runner;
  runner.engine = first_seat_wins;
  if (ends == Ends::OldestFirst)
    runner.pick = [](const std::vector<std::size_t>& r) { return r.front(); };
  if (ends == Ends::Scrambled)
    runner.pick = [scramble = uint32_t{2024}](const std::vector<std::size_t>& r) mutable {
      scramble = scramble * 1103515245u + 12345u;
      return r[(scramble >> 8) % r.size()];
    };
  return runner;
}

const char* ends_name(Ends ends) {
  switch (ends) {
    case Ends::NewestFirst:
      return "newest ends first";
    case Ends::OldestFirst:
      return "oldest ends first";
    default:
      return "scrambled ends";
  }
}

constexpr Ends kEveryOrder[] = {Ends::NewestFirst, Ends::OldestFirst, Ends::Scrambled};

// Each test in a scratch directory, the signal and console state forgotten around it.
class EncounterLoopTest : public SignalStateTest {
 protected:
  FakeEngineRunner runner_;
};

}  // namespace

TEST_F(EncounterLoopTest, EveryRunIsScoredUnderItsOwnSeats) {
  struct Case {
    const char* title;
    const ModeProfile* profile;
    int robots;
    int16_t repetitions;
    int matches;
  } cases[] = {
      {"four robots, one run", &kFourRobotMode, 6, 1, 3},
      {"four robots, three repeat runs", &kFourRobotMode, 4, 3, 1},
      {"four robots, five repeat runs", &kFourRobotMode, 6, 5, 1},
      {"face to face, three repeat runs", &kFaceToFaceMode, 5, 3, 1},
      {"face to face, five repeat runs", &kFaceToFaceMode, 4, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Tournament t = tournament(*c.profile, c.robots, c.repetitions, c.matches);
    const auto reference = first_seat_reference(t, *c.profile, t.encounter_count);
    FakeEngineRunner one = first_seat_runner();
    const Played alone = play(t, *c.profile, 1, one, "", true);
    EXPECT_EQ(alone.status, 0);
    expect_same_scoreboard(alone.scoreboard, reference);
    for (int width : {2, 3, 4, 16}) {
      for (Ends ends : kEveryOrder) {
        SCOPED_TRACE("-j=" + std::to_string(width) + ", " + ends_name(ends));
        FakeEngineRunner runner = first_seat_runner(ends);
        const Played many = play(t, *c.profile, width, runner, "", true);
        EXPECT_EQ(many.status, 0);
        expect_same_scoreboard(many.scoreboard, reference);
        EXPECT_EQ(many.scores, alone.scores);
        EXPECT_EQ(many.log, alone.log);
        EXPECT_EQ(many.out, alone.out);
        EXPECT_EQ(many.files, alone.files);
        EXPECT_EQ(runner.runs().size(), one.runs().size());
      }
    }
  }
}

TEST_F(EncounterLoopTest, SaveAndQuitWithRunsAheadAreThoseOfOneAtATime) {
  struct Case {
    const char* title;
    int16_t repetitions;
    std::string keys;
    int status;
  } cases[] = {
      {"S after the third encounter", 1, "abS", 0},
      {"S after the third encounter, repeat runs", 3, "abS", 0},
      {"Q after the second encounter", 1, "aQ", 0},
      {"Q after the second encounter, repeat runs", 5, "aQ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Tournament t = tournament(kFourRobotMode, 6, c.repetitions);
    FakeEngineRunner one = first_seat_runner();
    const Played alone = play(t, kFourRobotMode, 1, one, c.keys);
    EXPECT_EQ(alone.status, c.status);
    expect_same_scoreboard(alone.scoreboard,
                           first_seat_reference(t, kFourRobotMode, c.keys.size()));
    for (int width : {2, 8}) {
      for (Ends ends : kEveryOrder) {
        SCOPED_TRACE("-j=" + std::to_string(width) + ", " + ends_name(ends));
        FakeEngineRunner runner = first_seat_runner(ends);
        const Played many = play(t, kFourRobotMode, width, runner, c.keys);
        EXPECT_EQ(many.status, c.status);
        EXPECT_EQ(many.out, alone.out);
        EXPECT_EQ(many.save, alone.save);
        EXPECT_EQ(many.scores, alone.scores);
        EXPECT_EQ(many.files, alone.files);  // no capture, no working folder left
        // Runs had been started ahead and were forgotten: those under way were stopped.
        EXPECT_GT(runner.runs().size(), one.runs().size());
        if (ends == Ends::OldestFirst) {
          EXPECT_GT(runner.stopped(), 0u);
        }
      }
    }
  }
}

TEST_F(EncounterLoopTest, ARunThatCannotStartInTheMiddleStopsWhereOneAtATimeStops) {
  for (int16_t repetitions : {1, 3}) {
    SCOPED_TRACE(repetitions);
    Tournament t = tournament(kFourRobotMode, 6, repetitions);
    FakeEngineRunner one = first_seat_runner();
    one.refused[7] = EACCES;
    const Played alone = play(t, kFourRobotMode, 1, one);
    EXPECT_EQ(alone.status, 255);
    EXPECT_NE(alone.out.find("\nErrore DOS: riga di comando troppo lunga: "), std::string::npos)
        << alone.out;
    // Encounters were played: saved as it stood before the one under way, as S leaves it
    // after the one before.
    EXPECT_TRUE(alone.out.ends_with(std::string("permesso negato") +
                                    "\nSituazione prima di questo incontro salvata nel file  "
                                    "INCONTRI.DAT:\nil torneo riprende da questo incontro.\n"))
        << alone.out;
    EXPECT_FALSE(alone.files.contains("c.exe"));
    FakeEngineRunner keyed_runner = first_seat_runner();
    const int done = 7 / repetitions;  // the encounters before the one of the eighth run
    const Played keyed = play(t, kFourRobotMode, 1, keyed_runner, std::string(done - 1, 'x') + "S");
    ASSERT_EQ(keyed.status, 0);
    EXPECT_EQ(without_history(alone.save), without_history(keyed.save));
    for (int width : {2, 5}) {
      SCOPED_TRACE(width);
      FakeEngineRunner runner = first_seat_runner();
      runner.refused[7] = EACCES;
      const Played many = play(t, kFourRobotMode, width, runner);
      EXPECT_EQ(many.status, 255);
      EXPECT_EQ(many.out, alone.out);
      expect_same_scoreboard(many.scoreboard, alone.scoreboard);
      EXPECT_EQ(many.files, alone.files);
      EXPECT_EQ(runner.runs().size(), 8u);  // nothing started after the refused one
    }
  }
}

TEST_F(EncounterLoopTest, ASignalWithRunsAheadSavesAfterTheEncounterUnderWay) {
  for (int16_t repetitions : {1, 3}) {
    for (auto [width, ends] : {std::pair{1, Ends::OldestFirst}, std::pair{4, Ends::OldestFirst},
                               std::pair{4, Ends::NewestFirst}}) {
      SCOPED_TRACE(std::to_string(repetitions) + " runs, -j=" + std::to_string(width) + ", " +
                   ends_name(ends));
      Tournament t = tournament(kFourRobotMode, 7, repetitions);
      reset_signals_for_tests();
      install_signal_handlers();
      FakeEngineRunner runner = first_seat_runner(ends);
      runner.before_wait = [](std::size_t wait) {
        if (wait == 5) {
          raise(SIGTERM);
          wait_for_signals(-1);
        }
      };
      const Played signalled = play(t, kFourRobotMode, width, runner);
      EXPECT_EQ(signalled.status, 0);
      ASSERT_FALSE(signalled.save.empty());
      // The same save as keys give one at a time after the same encounter.
      const int done = static_cast<int>(t.encounter_count) - encounters_left(signalled.save);
      reset_signals_for_tests();
      FakeEngineRunner one = first_seat_runner();
      const Played keyed = play(t, kFourRobotMode, 1, one, std::string(done - 1, 'x') + "S");
      if (width > 1) {
        // Runs had been started ahead and were forgotten: those under way were stopped.
        EXPECT_GT(runner.runs().size(), one.runs().size());
        if (ends == Ends::OldestFirst) {
          EXPECT_GT(runner.stopped(), 0u);
        }
      }
      // Keys show standings the signal does not: only the standings' history may differ.
      EXPECT_EQ(without_history(keyed.save), without_history(signalled.save));
      EXPECT_EQ(keyed.files, signalled.files);
    }
  }
}

TEST_F(EncounterLoopTest, ASecondSignalStopsAtOnceAndLeavesNoRunBehind) {
  for (int width : {1, 4}) {
    SCOPED_TRACE(width);
    reset_signals_for_tests();
    install_signal_handlers();
    Tournament t = tournament(kFourRobotMode, 7, 1);
    FakeEngineRunner runner = first_seat_runner(Ends::OldestFirst);
    runner.before_wait = [](std::size_t wait) {
      if (wait != 2) return;
      // Each let in by a wait of its own, as two signals that arrive apart.
      raise(SIGTERM);
      wait_for_signals(-1);
      raise(SIGHUP);
      wait_for_signals(-1);
    };
    const Played stopped = play(t, kFourRobotMode, width, runner);
    EXPECT_EQ(stopped.status, 300);  // Interrupted, on its way to main
    EXPECT_EQ(runner.stopped(), static_cast<std::size_t>(width));
    EXPECT_TRUE(stopped.save.empty());
    for (const std::string& name : stopped.files)
      EXPECT_FALSE(name.starts_with(".vorlane-runs")) << name;
  }
}

TEST_F(EncounterLoopTest, ARunThatShowsNoRobotsTakesItsEncounterBackAndSavesBeforeIt) {
  struct Case {
    const char* title;
    int16_t repetitions;
    int flawed_run;  // VORLANE_RUN of the run whose engine prints garbage
  } cases[] = {
      {"one run an encounter", 1, 4},
      {"the last of three repeat runs", 3, 14},
      {"the second of five repeat runs", 5, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Tournament t = tournament(kFourRobotMode, 6, c.repetitions);
    const uint32_t encounter = static_cast<uint32_t>(c.flawed_run / c.repetitions);
    const auto engine = [&c](const EngineRun& run) {
      return run.environment[1] == "VORLANE_RUN=" + std::to_string(c.flawed_run)
                 ? std::string("garbage\n")
                 : first_seat_wins(run);
    };
    FakeEngineRunner one = first_seat_runner();
    one.engine = engine;
    const Played alone = play(t, kFourRobotMode, 1, one, "", true);
    EXPECT_EQ(alone.status, 255);
    expect_same_scoreboard(alone.scoreboard, first_seat_reference(t, kFourRobotMode, encounter));
    EXPECT_EQ(encounters_left(alone.save), static_cast<int>(t.encounter_count - encounter));
    EXPECT_EQ(alone.files, (std::set<std::string>{"L", "incontri.dat", "torneo.log"}));
    // The save is the one keys make just before that encounter, and so is the log.
    FakeEngineRunner keyed_runner = first_seat_runner();
    const Played keyed =
        play(t, kFourRobotMode, 1, keyed_runner, std::string(encounter - 1, 'x') + "S", true);
    EXPECT_EQ(without_history(alone.save), without_history(keyed.save));
    EXPECT_EQ(alone.log, keyed.log);
    for (int width : {2, 8}) {
      for (Ends ends : kEveryOrder) {
        SCOPED_TRACE("-j=" + std::to_string(width) + ", " + ends_name(ends));
        FakeEngineRunner runner = first_seat_runner(ends);
        runner.engine = engine;
        const Played many = play(t, kFourRobotMode, width, runner, "", true);
        EXPECT_EQ(many.status, 255);
        EXPECT_EQ(many.out, alone.out);
        EXPECT_EQ(many.save, alone.save);
        EXPECT_EQ(many.log, alone.log);
        EXPECT_EQ(many.files, alone.files);  // L holds the flawed run's output
        EXPECT_EQ(read_whole("L"), "garbage\n");
        EXPECT_GT(runner.runs().size(), one.runs().size());
        if (ends == Ends::OldestFirst) {
          EXPECT_GT(runner.stopped(), 0u);
        }
      }
    }
  }
}

TEST_F(EncounterLoopTest, AWorkingFolderThatCannotBeMadeStopsBeforeAnyRun) {
  Tournament t = tournament(kFourRobotMode, 5, 1);
  t.parallel_runs = 4;
  // A current directory that has been removed holds no new folder, even for root.
  const fs::path here = fs::current_path();
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove(here / "gone");
  int status = -1;
  const std::string out = run_captured([&] { run_encounters(t, kFourRobotMode, runner_); }, status);
  fs::current_path(here);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(out, "Impossibile creare la cartella di lavoro per -j: file o cartella inesistente\n");
  EXPECT_TRUE(runner_.runs().empty());
}

TEST_F(EncounterLoopTest, TheResultsAreSyncedBeforeTheSaveIsDeletedAtTheFinish) {
  Tournament t = tournament(kFourRobotMode, 5, 1);
  write_whole("c.exe", "engine");
  write_whole("incontri.dat", "the save of an earlier start");
  t.log_mode = LogMode::Append;
  t.log = std::fopen("torneo.log", "wb");
  FakeEngineRunner runner = first_seat_runner();
  SyncRecord record("incontri.dat");
  int status;
  run_captured([&] { run_encounters(t, kFourRobotMode, runner); }, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists("incontri.dat"));
  // The log, scores.txt with its folder, and the report's files with their folder once they
  // have all made their names, all while the save is still there: a power cut loses nothing the
  // save no longer holds.
  EXPECT_EQ(record.names(),
            (std::vector<std::string>{"torneo.log", "scores.txt.tmp", ".", "scores.html.tmp",
                                      "scores.csv.tmp", "scores-pairs.csv.tmp", "."}));
  for (const SyncRecord::Sync& sync : record.syncs) EXPECT_TRUE(sync.watched_there) << sync.name;
}

TEST_F(EncounterLoopTest, ALogThatCannotBeCutBackIsToldAndTheSaveRecordsItsLengthBefore) {
  // The second of three repeat runs of encounter 2 is flawed; the first is logged by then.
  Tournament t = tournament(kFourRobotMode, 6, 3);
  const auto flawed = [](const EngineRun& run) {
    return run.environment[1] == "VORLANE_RUN=7" ? std::string("garbage\n") : first_seat_wins(run);
  };
  FakeEngineRunner cut = first_seat_runner();
  cut.engine = flawed;
  const Played mended = play(t, kFourRobotMode, 1, cut, "", true);
  ASSERT_EQ(mended.status, 255);
  // The same, the log's name taken by a link to nothing while it is open: it cannot be cut back.
  FakeEngineRunner uncut = first_seat_runner();
  uncut.engine = [&flawed](const EngineRun& run) {
    if (run.environment[1] == "VORLANE_RUN=7") {
      fs::rename("torneo.log", "torneo.log.open");
      fs::create_symlink("no/such/log", "torneo.log");
    }
    return flawed(run);
  };
  const Played left = play(t, kFourRobotMode, 1, uncut, "", true);
  EXPECT_EQ(left.status, 255);
  EXPECT_EQ(left.out,
            "Errore nell'accorciamento del log: TORNEO.LOG contiene ancora le esecuzioni di questo "
            "incontro, che la ripresa toglie\n" +
                mended.out);
  // The save is the mended one: its log length is the one before the encounter, and the log
  // holds the encounter's first run past it, which a resume cuts away.
  EXPECT_EQ(left.save, mended.save);
  const std::string log = read_whole("torneo.log.open");
  EXPECT_GT(log.size(), mended.log.size());
  EXPECT_EQ(log.substr(0, mended.log.size()), mended.log);
}
