#include "tournament/autosave.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/random.h"
#include "platform/signals.h"
#include "support/runners.h"
#include "support/scratch.h"
#include "tournament/encounter_loop.h"
#include "tournament/save_file.h"
#include "tournament/schedule.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSeed = 5113;

/// Six robots r0.r to r5.r in a shuffled schedule, repeat runs as given, the generator at kSeed.
Tournament six_robots(const ModeProfile& profile, int16_t repetitions) {
  Tournament t;
  t.robot_count = 6;
  for (int i = 0; i < 6; ++i) t.roster[i] = "r" + std::to_string(i) + ".r ";
  t.limit_first = 6;
  t.matches_per_encounter = 1;
  t.repetitions = repetitions;
  t.seed = 91;
  build_schedule(t, profile);
  random_seed(kSeed);
  shuffle_schedule(t, profile);
  random_seed(kSeed);
  return t;
}

/// Scores a run as the first-seat engine would: a game for every seat, a win for the first.
void score(Tournament& t, const StartedRun& run) {
  for (uint8_t robot : run.seats) t.scoreboard[robot].games += 1;
  t.scoreboard[run.seats[0]].wins += 1;
}

/// The two ways an autosave is written: by VORLANE itself, as when no child can be had, or by
/// its child, waited for.
enum class Route { Here, Child };

/// The autosave after encounter t.current begun through that route and ended: Written or
/// Failed.
AutosaveState autosave_through(Route route, Tournament& t, const ModeProfile& profile,
                               const RunQueue& queue, AutosaveClock& clock) {
  autosave_without_child_for_tests(route == Route::Here);
  const bool begun = start_autosave(t, profile, queue, clock);
  autosave_without_child_for_tests(false);
  if (route == Route::Here || clock.writer == 0)
    return begun ? AutosaveState::Written : AutosaveState::Failed;
  return finish_autosave(clock, profile);
}

/// The autosave after encounter t.current written here: whether it was written.
bool autosave_here(Tournament& t, const ModeProfile& profile, const RunQueue& queue) {
  AutosaveClock clock = start_autosave_clock(t);
  return autosave_through(Route::Here, t, profile, queue, clock) == AutosaveState::Written;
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

/// A save file without the lines that tell how many standings updates were shown (S updates
/// them first, an autosave does not): the history of the standings and the check line.
std::string without_history(const std::string& save) {
  std::istringstream lines(save);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("H") && !line.starts_with("K=") && !line.starts_with("E="))
      kept += line + "\n";
  return kept;
}

/// A save file without its clock line (the play time) and the check line that sums it.
std::string without_clock(const std::string& save) {
  std::istringstream lines(save);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("E=") && !line.starts_with("K=")) kept += line + "\n";
  return kept;
}

/// The temporary a save of this process writes first.
std::string save_temporary(const ModeProfile& profile) {
  return std::string(profile.save_file) + ".tmp" + std::to_string(getpid());
}

/// Long enough for an autosave of one second to come due.
void wait_past_a_second() { std::this_thread::sleep_for(std::chrono::milliseconds(1050)); }

/// What a tournament run through the loop left behind.
struct Played {
  int status = -1;
  std::string out, save;
  std::set<std::string> files;  // the scratch directory afterwards
};

/// Runs the loop over t with -j=width, keys as standard input, from kSeed, in the scratch
/// directory emptied but for what keep names.
Played play(Tournament t, int width, FakeEngineRunner& runner, const std::string& keys = "",
            const std::set<std::string>& keep = {}) {
  for (const auto& entry : fs::directory_iterator("."))
    if (!keep.contains(entry.path().filename().string())) fs::remove_all(entry.path());
  write_whole("c.exe", "engine");
  t.parallel_runs = width;
  random_seed(kSeed);
  StdinBytes input(keys);
  Played played;
  played.out = run_captured(
      [&] {
        try {
          run_encounters(t, kFourRobotMode, runner);
        } catch (const Interrupted&) {
          played.status = 300;
        }
      },
      played.status);
  played.save = read_whole(kFourRobotMode.save_file);
  played.files = directory_entries();
  return played;
}

// Waits, up to ten seconds, until the save file holds what done accepts: an autosave's child
// writes it meanwhile.
void wait_for_save(const std::function<bool(const std::string&)>& done) {
  for (int i = 0; i < 1000 && !done(read_whole(kFourRobotMode.save_file)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A second signal as the runner waits for the eighth time: a fatal stop that saves nothing, and
// leaves unwritten an autosave under way, which the tests wait for first. The handlers are
// installed afresh for each tournament played.
void second_signal_at_wait_7(std::size_t wait) {
  if (wait != 7) return;
  raise(SIGTERM);
  wait_for_signals(-1);
  raise(SIGHUP);
  wait_for_signals(-1);
}

FakeEngineRunner first_seat_runner() {
  FakeEngineRunner runner;
  runner.engine = first_seat_wins;
  runner.pick = [](const std::vector<std::size_t>& r) { return r.front(); };
  return runner;
}

class AutosaveTest : public SignalStateTest {};

}  // namespace

TEST(AutosaveClockTest, DueOnceTheIntervalHasPassed) {
  struct Case {
    const char* title;
    int seconds;
    uint64_t last_ms, now_ms;
    bool due;
  } cases[] = {
      {"off", 0, 0, 1u << 30, false},
      {"just short of a minute", 60, 5000, 64999, false},
      {"a minute", 60, 5000, 65000, true},
      {"well past a minute", 60, 5000, 900000, true},
      {"one second", 1, 700, 1700, true},
      {"one second, short", 1, 700, 1699, false},
      {"the longest interval", INT32_MAX, 0, uint64_t{INT32_MAX} * 1000u - 1u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Tournament t;
    t.autosave_seconds = c.seconds;
    AutosaveClock clock = start_autosave_clock(t);
    EXPECT_EQ(clock.interval_ms, static_cast<uint64_t>(c.seconds) * 1000u);
    clock.last_ms = c.last_ms;
    EXPECT_EQ(autosave_due(clock, c.now_ms), c.due);
  }
}

TEST_F(AutosaveTest, WithRunsAheadTheSaveIsThatOfOneAtATime) {
  struct Case {
    const char* title;
    const ModeProfile* profile;
    int width;
    int16_t repetitions;
    bool newest_first;
  } cases[] = {
      {"two at once", &kFourRobotMode, 2, 1, false},
      {"four at once, newest ends first", &kFourRobotMode, 4, 1, true},
      {"more at once than encounters", &kFourRobotMode, 32, 1, false},
      {"repeat runs as wide as -j", &kFourRobotMode, 3, 3, true},
      {"repeat runs wider than -j", &kFourRobotMode, 2, 5, false},
      {"face to face", &kFaceToFaceMode, 4, 1, false},
  };
  fs::create_directory("ahead");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const ModeProfile& profile = *c.profile;
    const Tournament start = six_robots(profile, c.repetitions);
    // One at a time: the save after every encounter, and the seats of every run.
    std::vector<std::string> expected;
    std::vector<std::vector<uint8_t>> seats;
    {
      Tournament t = start;
      random_seed(kSeed);
      FakeEngineRunner one = first_seat_runner();
      RunQueue queue(profile, engine_base(profile, 1), 1, one, "", "L");
      for (t.current = 0; t.current < t.encounter_count; ++t.current) {
        for (int r = 0; r < t.repetitions; ++r) {
          StartedRun run = take_next_run(t, queue);
          score(t, run);
          seats.push_back(run.seats);
        }
        expected.push_back(save_file_text(t, profile, t.current + 1, random_state_taken(queue)));
      }
    }
    Tournament t = start;
    random_seed(kSeed);
    FakeEngineRunner many = first_seat_runner();
    if (c.newest_first) many.pick = [](const std::vector<std::size_t>& r) { return r.back(); };
    RunQueue queue(profile, engine_base(profile, 1), c.width, many, "ahead", "L");
    std::size_t taken = 0, saves_with_runs_ahead = 0;
    for (t.current = 0; t.current < t.encounter_count; ++t.current) {
      SCOPED_TRACE("after encounter " + std::to_string(t.current));
      for (int r = 0; r < t.repetitions; ++r, ++taken) {
        StartedRun run = take_next_run(t, queue);
        ASSERT_LT(taken, seats.size());
        EXPECT_EQ(run.seats, seats[taken]);  // the saves did not change the runs to come
        score(t, run);
      }
      const std::vector<uint8_t> schedule = t.schedule;
      const uint32_t generator = random_state();
      const std::size_t ahead = queue.runs.size();
      if (ahead > 0) ++saves_with_runs_ahead;
      ASSERT_TRUE(autosave_here(t, profile, queue));
      EXPECT_EQ(read_whole(profile.save_file), expected[t.current]);
      EXPECT_EQ(t.schedule, schedule);
      EXPECT_EQ(random_state(), generator);
      EXPECT_EQ(queue.runs.size(), ahead);
    }
    EXPECT_EQ(taken, seats.size());
    EXPECT_GT(saves_with_runs_ahead, 0u);
    EXPECT_EQ(many.stopped(), 0u);  // nothing was stopped for the saves
    std::remove(profile.save_file);
  }
}

TEST_F(AutosaveTest, AFailedAutosaveLeavesTheSaveBeforeItAndTheRunsAsTheyWereAndIsTold) {
  const ModeProfile& profile = kFourRobotMode;
  fs::create_directory("ahead");
  for (Route route : {Route::Here, Route::Child}) {
    SCOPED_TRACE(route == Route::Here ? "written here" : "written by its child");
    std::remove(profile.save_file);
    Tournament t = six_robots(profile, 1);
    FakeEngineRunner runner = first_seat_runner();
    RunQueue queue(profile, engine_base(profile, 1), 4, runner, "ahead", "L");
    AutosaveClock clock = start_autosave_clock(t);
    t.current = 0;
    score(t, take_next_run(t, queue));
    ASSERT_EQ(autosave_through(route, t, profile, queue, clock), AutosaveState::Written);
    EXPECT_EQ(clock.failure, "");
    const std::string first = read_whole(profile.save_file);
    t.current = 1;
    score(t, take_next_run(t, queue));
    // The temporary cannot be made where a folder has its name; the child's is its parent's.
    fs::create_directory(save_temporary(profile));
    const std::vector<uint8_t> schedule = t.schedule;
    const uint32_t generator = random_state();
    const std::set<std::string> files = directory_entries();
    EXPECT_EQ(autosave_through(route, t, profile, queue, clock), AutosaveState::Failed);
    EXPECT_EQ(read_whole(profile.save_file), first);
    EXPECT_EQ(t.schedule, schedule);
    EXPECT_EQ(random_state(), generator);
    EXPECT_EQ(directory_entries(), files);
    EXPECT_EQ(queue.runs.size(), 4u);
    EXPECT_EQ(runner.stopped(), 0u);
    EXPECT_EQ(finish_autosave(clock, profile), AutosaveState::None);
    // Kept, for the progress line, until one is written.
    EXPECT_EQ(clock.failure, "INCONTRI.DAT non scritto");
    EXPECT_EQ(autosave_failure_warning(clock.failure),
              "autosalvataggio non riuscito: INCONTRI.DAT non scritto");
    // The next one goes through.
    fs::remove(save_temporary(profile));
    EXPECT_EQ(autosave_through(route, t, profile, queue, clock), AutosaveState::Written);
    EXPECT_EQ(encounters_left(read_whole(profile.save_file)), 13);
    EXPECT_EQ(clock.failure, "");
  }
}

TEST_F(AutosaveTest, TheSaveFileLivesAsTheOneOfS) {
  enum class Stop { None, Signals, Refused };
  struct Case {
    const char* title;
    int width;
    std::string keys;
    Stop stop;  // at the eighth wait a second signal, or the eighth start fails
    int status;
  } cases[] = {
      {"a fatal stop that saves nothing keeps it", 1, "", Stop::Signals, 300},
      {"a fatal stop that saves nothing keeps it, four at once", 4, "", Stop::Signals, 300},
      {"an engine that cannot start: its own save, the same without autosaves", 1, "",
       Stop::Refused, 255},
      {"an engine that cannot start: its own save, four at once", 4, "", Stop::Refused, 255},
      {"the finish deletes it", 4, "", Stop::None, 0},
      {"Q deletes it", 4, "aQ", Stop::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Tournament t = six_robots(kFourRobotMode, 1);
    const auto second_first = [&c](std::size_t wait) {
      if (wait == 0) wait_past_a_second();
      if (c.stop == Stop::Signals) second_signal_at_wait_7(wait);
    };
    const auto second_first_and_saved = [&](std::size_t wait) {
      if (wait == 7 && c.stop == Stop::Signals)
        wait_for_save([](const std::string& save) { return !save.empty(); });
      second_first(wait);
    };
    const auto runner_of_case = [&c] {
      FakeEngineRunner runner = first_seat_runner();
      if (c.stop == Stop::Refused) runner.refused[7] = ENOEXEC;
      if (c.stop == Stop::Signals) runner.before_wait = second_signal_at_wait_7;
      return runner;
    };
    FakeEngineRunner plain = runner_of_case();
    // Once with the second's wait too: -a=0 makes no save even when one would be due.
    if (&c == &cases[0]) plain.before_wait = second_first;
    Tournament off = t;
    off.autosave_seconds = 0;
    reset_signals_for_tests();
    install_signal_handlers();
    const Played without = play(off, c.width, plain, c.keys);
    EXPECT_EQ(without.status, c.status);
    EXPECT_EQ(without.files.contains(kFourRobotMode.save_file), c.stop == Stop::Refused);

    FakeEngineRunner runner = runner_of_case();
    runner.before_wait = second_first_and_saved;
    Tournament on = t;
    on.autosave_seconds = 1;
    reset_signals_for_tests();
    install_signal_handlers();
    const Played with = play(on, c.width, runner, c.keys);
    EXPECT_EQ(with.status, c.status);
    EXPECT_EQ(with.out, without.out);  // nothing printed
    std::set<std::string> files = with.files;
    if (c.stop == Stop::Refused) {
      // The stop's own, as it stood before the encounter under way, whatever the autosaves.
      EXPECT_EQ(without_clock(with.save), without_clock(without.save));
      EXPECT_EQ(encounters_left(with.save), 8);
    } else if (c.stop == Stop::Signals) {
      // The save after the first encounter, the one due after a second: what S writes there.
      FakeEngineRunner one = first_seat_runner();
      reset_signals_for_tests();
      const Played saved = play(t, 1, one, "S");
      ASSERT_EQ(saved.status, 0);
      EXPECT_EQ(without_history(with.save), without_history(saved.save));
      EXPECT_EQ(files.erase(kFourRobotMode.save_file), 1u);
    }
    EXPECT_EQ(files, without.files);
  }
}

TEST_F(AutosaveTest, AFailedAutosavePrintsNothingAndTheNextOneIsTaken) {
  const Tournament t = six_robots(kFourRobotMode, 1);
  Tournament off = t;
  off.autosave_seconds = 0;
  FakeEngineRunner plain = first_seat_runner();
  plain.before_wait = second_signal_at_wait_7;  // a fatal stop that saves nothing
  install_signal_handlers();
  const Played without = play(off, 1, plain);
  ASSERT_EQ(without.status, 300);

  // The autosave after the first encounter fails; the one due after the fourth goes through.
  const std::string blocker = save_temporary(kFourRobotMode);
  FakeEngineRunner runner = first_seat_runner();
  runner.before_wait = [&](std::size_t wait) {
    if (wait == 7) wait_for_save([](const std::string& save) { return !save.empty(); });
    second_signal_at_wait_7(wait);
    if (wait == 0) wait_past_a_second();
    if (wait == 1) {
      EXPECT_FALSE(exists(kFourRobotMode.save_file));
    }
    if (wait == 3) {
      fs::remove(blocker);
      wait_past_a_second();
    }
  };
  fs::create_directory(blocker);
  Tournament on = t;
  on.autosave_seconds = 1;
  reset_signals_for_tests();
  install_signal_handlers();
  const Played with = play(on, 1, runner, "", {blocker});
  EXPECT_EQ(with.status, 300);
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(encounters_left(with.save), 11);
  std::set<std::string> files = with.files;
  EXPECT_EQ(files.erase(kFourRobotMode.save_file), 1u);
  EXPECT_EQ(files, without.files);
}

namespace {

/// The writer of every autosave made slow for one test, as on a slow disk.
struct SlowWriter {
  explicit SlowWriter(int ms) { slow_autosave_writer_for_tests(ms); }
  ~SlowWriter() { slow_autosave_writer_for_tests(0); }
  SlowWriter(const SlowWriter&) = delete;
  SlowWriter& operator=(const SlowWriter&) = delete;
};

}  // namespace

TEST_F(AutosaveTest, TheRunsGoOnWhileASlowAutosaveIsWrittenAndItIsTheSaveOfThatPoint) {
  struct Case {
    const char* title;
    int width;
    bool log;  // a match log written to before the save and after it
  } cases[] = {
      {"one at a time", 1, false},
      {"four at once, with a log", 4, true},
  };
  const ModeProfile& profile = kFourRobotMode;
  fs::create_directory("ahead");
  SlowWriter slow(600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::remove(profile.save_file);
    Tournament t = six_robots(profile, 1);
    if (c.log) {
      t.log_mode = LogMode::New;
      t.log = std::fopen("torneo.log", "w");
      ASSERT_NE(t.log, nullptr);
    }
    FakeEngineRunner runner = first_seat_runner();
    RunQueue queue(profile, engine_base(profile, 1), c.width, runner, "ahead", "L");
    for (t.current = 0; t.current < 3; ++t.current) score(t, take_next_run(t, queue));
    t.current = 2;
    if (t.log) std::fputs("runs of the first three encounters\n", t.log);  // not flushed yet
    // What a save here and now writes.
    ASSERT_TRUE(autosave_here(t, profile, queue));
    const std::string expected = read_whole(profile.save_file);
    ASSERT_TRUE(fs::remove(profile.save_file));

    t.autosave_seconds = 1;
    AutosaveClock clock = start_autosave_clock(t);
    ASSERT_TRUE(start_autosave(t, profile, queue, clock));
    ASSERT_GT(clock.writer, 0);
    std::size_t taken_meanwhile = 0;
    for (t.current = 3; t.current < t.encounter_count; ++t.current) {
      score(t, take_next_run(t, queue));
      if (t.log) std::fputs("a run logged while the save is written\n", t.log);
      if (autosave_state(clock, monotonic_ms()) == AutosaveState::UnderWay) ++taken_meanwhile;
    }
    if (t.log) std::fflush(t.log);
    EXPECT_EQ(taken_meanwhile, t.encounter_count - 3u);  // all of them, long before its end
    EXPECT_FALSE(exists(profile.save_file));
    EXPECT_EQ(finish_autosave(clock, profile), AutosaveState::Written);
    EXPECT_EQ(clock.writer, 0);
    EXPECT_EQ(read_whole(profile.save_file), expected);
    // The next one begins ten times as long as this one took (600 ms at least) after it began,
    // not the interval's second.
    EXPECT_GE(clock.spacing_ms, 10u * 600u);
    EXPECT_FALSE(autosave_due(clock, clock.last_ms + 1000u));
    EXPECT_TRUE(autosave_due(clock, clock.last_ms + clock.spacing_ms));
    if (t.log) std::fclose(t.log);
  }
}

TEST_F(AutosaveTest, EverySaveAndEveryEndWaitsForASlowAutosave) {
  struct Case {
    const char* title;
    std::string keys;
    bool stop_at_run_7;  // the eighth start fails: a fatal stop
    int status;
  } cases[] = {
      {"the finish", "", false, 0},
      {"a fatal stop, which then writes its own", "", true, 255},
      {"S, which then writes its own", "aS", false, 0},
  };
  SlowWriter slow(800);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Tournament t = six_robots(kFourRobotMode, 1);
    FakeEngineRunner plain = first_seat_runner();
    if (c.stop_at_run_7) plain.refused[7] = ENOEXEC;
    Tournament off = t;
    off.autosave_seconds = 0;
    const Played without = play(off, 4, plain, c.keys);
    EXPECT_EQ(without.status, c.status);

    // The autosave after the first encounter; the runs after it go on before it is written.
    std::size_t runs_before_the_save = 0;
    FakeEngineRunner runner = first_seat_runner();
    if (c.stop_at_run_7) runner.refused[7] = ENOEXEC;
    runner.before_wait = [&](std::size_t wait) {
      if (wait == 0) wait_past_a_second();
      if (wait > 0 && !exists(kFourRobotMode.save_file)) ++runs_before_the_save;
    };
    Tournament on = t;
    on.autosave_seconds = 1;
    const Played with = play(on, 4, runner, c.keys);
    EXPECT_EQ(with.status, c.status);
    EXPECT_EQ(with.out, without.out);
    EXPECT_GT(runs_before_the_save, 0u);
    // The stop's own save, S's own, or none: a slow autosave finished before them never
    // overwrites them; its clock line says how long the slow autosaves took.
    EXPECT_EQ(without_clock(with.save), without_clock(without.save));
    EXPECT_EQ(with.files, without.files);  // no temporary left
  }
}
