#include "tournament/run_queue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/local_engine_runner.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/random.h"
#include "support/runners.h"
#include "support/scratch.h"
#include "tournament/schedule.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSeed = 4242;

// Six robots a.r to f.r in the schedule's generation order (15 encounters), repeat runs as
// given, the generator at kSeed.
Tournament six_robots(int16_t repetitions, const ModeProfile& profile = kFourRobotMode) {
  Tournament t;
  t.robot_count = 6;
  for (int i = 0; i < 6; ++i) t.roster[i] = std::string(1, static_cast<char>('a' + i)) + ".r ";
  t.limit_first = 6;
  t.matches_per_encounter = 1;
  t.repetitions = repetitions;
  t.seed = 77;
  build_schedule(t, profile);
  random_seed(kSeed);
  return t;
}

// The seat order of every run of the schedule, run one at a time from kSeed; the generator is
// at kSeed again afterwards.
std::vector<std::vector<uint8_t>> seats_one_at_a_time(Tournament t, const ModeProfile& profile) {
  random_seed(kSeed);
  std::vector<std::vector<uint8_t>> seats;
  const int g = profile.group_size;
  for (uint32_t k = 0; k < t.encounter_count; ++k)
    for (int r = 0; r < t.repetitions; ++r) {
      shuffle_seats(t, k, profile);
      seats.emplace_back(t.schedule.begin() + k * g, t.schedule.begin() + (k + 1) * g);
    }
  random_seed(kSeed);
  return seats;
}

// The engine of these tests prints its arguments, so a capture tells which run made it.
std::string echo(const EngineRun& run) {
  std::string text;
  for (const std::string& arg : run.args) text += arg + "\n";
  return text;
}

std::vector<std::string> names_of(const Tournament& t, const std::vector<uint8_t>& seats) {
  std::vector<std::string> names;
  for (uint8_t s : seats) names.push_back(t.roster[s].substr(0, t.roster[s].size() - 1));
  return names;
}

// Each test in a scratch directory, with a folder for the captures of runs started ahead.
class RunQueueTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    fs::create_directory("ahead");
  }
  FakeEngineRunner runner;
};

}  // namespace

TEST_F(RunQueueTest, TakesRunsInScheduleOrderWhateverOrderTheyEnd) {
  enum class Ends { NewestFirst, OldestFirst, Scrambled };
  struct Case {
    const char* title;
    int width;
    int16_t repetitions;
    Ends ends;
    int ahead;  // 0: the default look-ahead
  } cases[] = {
      {"one at a time", 1, 1, Ends::NewestFirst, 0},
      {"four at once", 4, 1, Ends::NewestFirst, 0},
      {"repeat runs wider than -j", 2, 5, Ends::NewestFirst, 0},
      {"repeat runs narrower than -j", 8, 3, Ends::NewestFirst, 0},
      {"oldest ends first", 3, 3, Ends::OldestFirst, 0},
      {"as wide as the repeat runs", 3, 3, Ends::NewestFirst, 0},
      {"scrambled ends, a short look-ahead", 3, 3, Ends::Scrambled, 5},
      {"scrambled ends, the look-ahead as wide as -j", 4, 2, Ends::Scrambled, 4},
      {"newest first, a short look-ahead", 2, 3, Ends::NewestFirst, 7},
      {"scrambled ends, the default look-ahead", 4, 5, Ends::Scrambled, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    FakeEngineRunner fake;
    fake.engine = echo;
    uint32_t scramble = 12345;
    if (c.ends == Ends::OldestFirst)
      fake.pick = [](const std::vector<std::size_t>& r) { return r.front(); };
    if (c.ends == Ends::Scrambled)
      fake.pick = [&scramble](const std::vector<std::size_t>& r) {
        scramble = scramble * 1103515245u + 12345u;
        return r[(scramble >> 8) % r.size()];
      };
    Tournament t = six_robots(c.repetitions);
    const auto expected = seats_one_at_a_time(t, kFourRobotMode);
    RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), c.width, fake, "ahead", "L",
                   c.ahead);
    const std::size_t ahead = static_cast<std::size_t>(queue.ahead);
    std::size_t taken = 0;
    // Never more runs started and not taken than the look-ahead holds.
    std::size_t most_waiting = 0;
    fake.before_wait = [&](std::size_t) {
      EXPECT_LE(fake.runs().size() - taken, ahead);
      most_waiting = std::max(most_waiting, fake.runs().size() - taken);
    };
    for (t.current = 0; t.current < t.encounter_count; ++t.current)
      for (int r = 0; r < t.repetitions; ++r, ++taken) {
        StartedRun run = take_next_run(t, queue);
        ASSERT_EQ(run.result, 0);
        EXPECT_EQ(run.encounter, t.current);
        EXPECT_EQ(run.run_index, r);
        ASSERT_LT(taken, expected.size());
        EXPECT_EQ(run.seats, expected[taken]) << "run " << taken;
        // Its own output, in its capture, from the engine line of its own seats.
        std::vector<std::string> args = {"c", "-l200000", "-m01"};
        for (const std::string& name : names_of(t, run.seats)) args.push_back(name);
        EXPECT_EQ(run.run.args, args);
        std::string text;
        for (const std::string& arg : args) text += arg + "\n";
        EXPECT_EQ(read_whole(run.capture), text) << "run " << taken;
      }
    EXPECT_EQ(taken, expected.size());
    EXPECT_EQ(fake.runs().size(), expected.size());
    EXPECT_EQ(fake.most_under_way(), static_cast<std::size_t>(c.width));
    EXPECT_EQ(fake.stopped(), 0u);
    // A capture name for each run that waited at once, the one taken last and the one started
    // after it, at most: a name given back is taken again before a new one is made (taken in
    // turn, the rows of oldest or scrambled ends made one for every run or look-ahead place).
    if (c.width > 1) {
      EXPECT_LE(queue.captures.size(), most_waiting + 2);
    }
  }
}

TEST_F(RunQueueTest, CapturesGoWhereTheQueueIsTold) {
  Tournament t = six_robots(1);
  runner.engine = echo;
  runner.pick = [](const std::vector<std::size_t>& r) { return r.front(); };
  {
    RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), 3, runner, "ahead", "latest.txt",
                   4);
    StartedRun run = take_next_run(t, queue);
    // Read where it was written: nothing is moved while the queue runs.
    EXPECT_EQ(run.capture, "ahead/0");
    EXPECT_EQ(read_whole("ahead/0"), echo(run.run));
    EXPECT_FALSE(exists("latest.txt"));
    // Five names, one more than the look-ahead, used in turn.
    for (t.current = 1; t.current < 8; ++t.current) {
      StartedRun next = take_next_run(t, queue);
      EXPECT_EQ(next.capture, "ahead/" + std::to_string(t.current % 5));
      EXPECT_EQ(read_whole(next.capture), echo(next.run));
    }
    for (std::size_t i = 0; i < runner.runs().size(); ++i)
      EXPECT_EQ(runner.runs()[i].capture, "ahead/" + std::to_string(i % 5)) << i;
    EXPECT_FALSE(exists("latest.txt"));
  }
  // When the queue goes, the capture of the run taken last is where one at a time leaves it.
  EXPECT_EQ(read_whole("latest.txt"), echo(runner.runs()[7].run));
  FakeEngineRunner one;
  Tournament u = six_robots(1);
  RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), 1, one, "", "latest.txt");
  EXPECT_EQ(take_next_run(u, queue).capture, "latest.txt");
  u.current = 1;
  EXPECT_EQ(take_next_run(u, queue).capture, "latest.txt");
  for (const FakeEngineRunner::Run& r : one.runs()) EXPECT_EQ(r.capture, "latest.txt");
}

TEST_F(RunQueueTest, ASlowRunAtTheHeadDoesNotHoldUpTheOthers) {
  for (int16_t repetitions : {1, 3}) {
    SCOPED_TRACE(repetitions);
    Tournament t = six_robots(repetitions);
    const auto expected = seats_one_at_a_time(t, kFourRobotMode);
    FakeEngineRunner fake;
    fake.engine = echo;
    // The run at the head ends last: only when nothing else is under way.
    fake.pick = [](const std::vector<std::size_t>& r) { return r.size() > 1 ? r.back() : r[0]; };
    std::size_t waits = 0;
    fake.before_wait = [&waits](std::size_t) { ++waits; };
    constexpr int kWidth = 2, kAhead = 6;
    RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), kWidth, fake, "ahead", "L",
                   kAhead);
    StartedRun first = take_next_run(t, queue);
    EXPECT_EQ(first.seats, expected[0]);
    // Runs 1 to 5 ran and ended meanwhile, two engines at a time, and wait for their turn;
    // once the head was taken run 6 started in its place.
    EXPECT_EQ(fake.runs().size(), static_cast<std::size_t>(kAhead) + 1);
    EXPECT_EQ(fake.most_under_way(), static_cast<std::size_t>(kWidth));
    EXPECT_EQ(waits, 6u);
    for (std::size_t k = 1; k <= 5; ++k) {
      t.current = static_cast<uint32_t>(k / repetitions);
      StartedRun run = take_next_run(t, queue);
      EXPECT_EQ(run.number, k);
      EXPECT_EQ(run.seats, expected[k]);
      EXPECT_EQ(read_whole(run.capture), echo(run.run));
    }
    EXPECT_EQ(waits, 6u);  // their captures were there: taken without waiting
    // The captures waiting, and the one taken last, never more than the look-ahead and one.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("ahead")) ++files;
    EXPECT_LE(files, static_cast<std::size_t>(kAhead) + 1);
  }
}

TEST_F(RunQueueTest, ForgettingRunsAheadPutsBackSeatsAndGenerator) {
  for (int16_t repetitions : {1, 3}) {
    SCOPED_TRACE(repetitions);
    fs::remove_all("ahead");
    fs::create_directory("ahead");
    Tournament t = six_robots(repetitions);
    // One at a time, the state right after the first encounter's runs.
    Tournament one = six_robots(repetitions);
    for (int r = 0; r < repetitions; ++r) shuffle_seats(one, 0, kFourRobotMode);
    const uint32_t random_after_first = random_state();

    random_seed(kSeed);
    FakeEngineRunner fake;
    fake.pick = [](const std::vector<std::size_t>& r) { return r.front(); };
    RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), 5, fake, "ahead", "L");
    for (int r = 0; r < repetitions; ++r) take_next_run(t, queue);
    EXPECT_EQ(fake.runs().size(), static_cast<std::size_t>(repetitions) + 5);
    forget_runs_ahead(t, queue);
    EXPECT_EQ(fake.stopped(), 5u);
    EXPECT_EQ(t.schedule, one.schedule);
    EXPECT_EQ(random_state(), random_after_first);
    EXPECT_TRUE(fs::is_empty("ahead"));
    // The next run taken is the next run of the schedule, started again.
    t.current = 1;
    StartedRun next = take_next_run(t, queue);
    EXPECT_EQ(next.encounter, 1u);
    EXPECT_EQ(next.run_index, 0);
    random_seed(random_after_first);
    shuffle_seats(one, 1, kFourRobotMode);
    EXPECT_EQ(next.seats, std::vector<uint8_t>(one.schedule.begin() + 4, one.schedule.begin() + 8));
  }
}

TEST_F(RunQueueTest, GeneratorToSaveIsOneAtATimesWhileRunsGoOnAhead) {
  struct Case {
    const char* title;
    int width;
    int16_t repetitions;
  } cases[] = {
      {"one at a time", 1, 1},
      {"five at once", 5, 1},
      {"repeat runs wider than -j", 2, 3},
      {"repeat runs narrower than -j", 8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // One at a time: the generator's state after each run's shuffle.
    Tournament one = six_robots(c.repetitions);
    std::vector<uint32_t> after = {random_state()};
    for (uint32_t k = 0; k < one.encounter_count; ++k)
      for (int r = 0; r < c.repetitions; ++r) {
        shuffle_seats(one, k, kFourRobotMode);
        after.push_back(random_state());
      }

    Tournament t = six_robots(c.repetitions);
    FakeEngineRunner fake;
    RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), c.width, fake, "ahead", "L");
    EXPECT_EQ(random_state_taken(queue), after[0]);
    std::size_t taken = 0;
    for (t.current = 0; t.current < t.encounter_count; ++t.current)
      for (int r = 0; r < c.repetitions; ++r) {
        take_next_run(t, queue);
        ++taken;
        SCOPED_TRACE("run " + std::to_string(taken));
        ASSERT_EQ(random_state_taken(queue), after[taken]);
      }
    // The schedule done, nothing is ahead: the generator's own state is the one.
    EXPECT_TRUE(queue.runs.empty());
    EXPECT_EQ(random_state(), after.back());
  }
}

TEST_F(RunQueueTest, ForgettingInTheMiddleOfAnEncounterStartsItsNextRunAgain) {
  Tournament t = six_robots(4);
  const auto expected = seats_one_at_a_time(t, kFourRobotMode);
  random_seed(kSeed);
  RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), 3, runner, "ahead", "L");
  EXPECT_EQ(take_next_run(t, queue).seats, expected[0]);
  forget_runs_ahead(t, queue);
  for (std::size_t run = 1; run < 6; ++run) {
    if (run == 4) t.current = 1;
    StartedRun taken = take_next_run(t, queue);
    EXPECT_EQ(taken.seats, expected[run]) << run;
  }
}

TEST_F(RunQueueTest, ARunThatCannotStartIsTakenInItsTurnAndNothingStartsAfterIt) {
  struct Case {
    const char* title;
    int width;
    std::size_t refused;
  } cases[] = {{"one at a time", 1, 3}, {"four at once", 4, 3}, {"the first of eight", 8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    FakeEngineRunner fake;
    fake.refused[c.refused] = ENOEXEC;
    Tournament t = six_robots(1);
    RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), c.width, fake, "ahead", "L");
    for (t.current = 0; t.current < c.refused; ++t.current)
      EXPECT_EQ(take_next_run(t, queue).result, 0);
    StartedRun refused = take_next_run(t, queue);
    EXPECT_EQ(refused.result, ENOEXEC);
    EXPECT_EQ(refused.encounter, c.refused);
    EXPECT_EQ(fake.runs().size(), c.refused + 1);
  }
}

TEST_F(RunQueueTest, ALineTooLongIsRefusedBeforeTheRunner) {
  Tournament t = six_robots(1);
  t.roster[5] = std::string(100, 'f') + ".r ";  // every encounter of f.r is too long
  // Generation order: (a,b,c,d), (a,b,c,e), then (a,b,c,f).
  RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), 4, runner, "ahead", "L");
  EXPECT_EQ(take_next_run(t, queue).result, 0);
  t.current = 1;
  EXPECT_EQ(take_next_run(t, queue).result, 0);
  t.current = 2;
  StartedRun too_long = take_next_run(t, queue);
  EXPECT_EQ(too_long.result, -1);
  EXPECT_GT(too_long.run.line.size(), kMaxCommandLine);
  EXPECT_EQ(runner.runs().size(), 2u);  // the third was never handed to the runner
}

TEST_F(RunQueueTest, EveryRunIsToldTheSeedAndItsNumber) {
  for (int width : {1, 4}) {
    SCOPED_TRACE(width);
    FakeEngineRunner fake;
    Tournament t = six_robots(3);
    t.played_before = 20;
    RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), width, fake, "ahead", "L");
    for (t.current = 0; t.current < 3; ++t.current)
      for (int r = 0; r < 3; ++r) take_next_run(t, queue);
    ASSERT_GE(fake.runs().size(), 9u);
    for (std::size_t i = 0; i < fake.runs().size(); ++i)
      EXPECT_EQ(
          fake.runs()[i].run.environment,
          (std::vector<std::string>{"VORLANE_SEED=77", "VORLANE_RUN=" + std::to_string(60 + i)}));
  }
}

TEST_F(RunQueueTest, ForgettingAFullLookAheadPutsBackWhatOneAtATimeHas) {
  for (int16_t repetitions : {1, 4}) {
    SCOPED_TRACE(repetitions);
    fs::remove_all("ahead");
    fs::create_directory("ahead");
    Tournament t = six_robots(repetitions);
    const auto expected = seats_one_at_a_time(t, kFourRobotMode);
    // One at a time, the schedule and the generator after the first run.
    Tournament one = six_robots(repetitions);
    shuffle_seats(one, 0, kFourRobotMode);
    const uint32_t random_after = random_state();

    random_seed(kSeed);
    FakeEngineRunner fake;
    fake.engine = echo;
    // The head ends last, so the look-ahead fills with runs ended and under way.
    fake.pick = [](const std::vector<std::size_t>& r) { return r.size() > 1 ? r.back() : r[0]; };
    RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), 3, fake, "ahead", "L", 9);
    const std::string taken = echo(take_next_run(t, queue).run);
    ASSERT_EQ(queue.runs.size(), 9u);  // full: runs 1 to 9
    const std::size_t under_way = queue.under_way.size();
    EXPECT_GT(under_way, 0u);
    EXPECT_LT(under_way, 9u);  // the others ended and wait
    const std::size_t started = fake.runs().size();
    forget_runs_ahead(t, queue);
    EXPECT_EQ(fake.stopped(), under_way);
    EXPECT_EQ(t.schedule, one.schedule);
    EXPECT_EQ(random_state(), random_after);
    // No capture left in the folder; the run taken last is in latest, as one at a time.
    EXPECT_TRUE(fs::is_empty("ahead"));
    EXPECT_EQ(read_whole("L"), taken);
    // The runs after it are started again, with the seats one at a time gives them.
    for (std::size_t k = 1; k < expected.size(); ++k) {
      t.current = static_cast<uint32_t>(k / repetitions);
      StartedRun run = take_next_run(t, queue);
      EXPECT_EQ(run.seats, expected[k]) << k;
      EXPECT_EQ(read_whole(run.capture), echo(run.run)) << k;
    }
    // Each run forgotten was started once more.
    EXPECT_EQ(fake.runs().size(), started + expected.size() - 1);
  }
}

TEST_F(RunQueueTest, TheCaptureTakenLastGoesToLatestWhenTheQueueStops) {
  Tournament t = six_robots(1);
  runner.engine = echo;
  runner.pick = [](const std::vector<std::size_t>& r) { return r.front(); };
  std::string taken;
  {
    RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), 3, runner, "ahead", "L");
    taken = echo(take_next_run(t, queue).run);
    t.current = 1;
    taken = echo(take_next_run(t, queue).run);
    EXPECT_FALSE(exists("L"));
  }
  EXPECT_EQ(runner.stopped(), 3u);  // the runs ahead
  EXPECT_EQ(read_whole("L"), taken);
  // A latest that cannot be replaced is left as it is: the capture goes with the folder.
  fs::remove("L");
  fs::create_directory("L");  // a folder with a file in it: nothing can be renamed over it
  write_whole("L/keep", "mine");
  FakeEngineRunner other;
  Tournament u = six_robots(1);
  {
    RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), 3, other, "ahead", "L");
    EXPECT_EQ(take_next_run(u, queue).result, 0);
  }
  EXPECT_EQ(read_whole("L/keep"), "mine");
}

// A hung engine: the run awaited stops the queue once past the limit, whatever else is under
// way; runs before it in schedule order are taken first, as one at a time would.
TEST_F(RunQueueTest, ARunPastTheTimeLimitStopsTheQueueWhenItsTurnComes) {
  constexpr uint64_t kLimitMs = 60000;
  struct Case {
    const char* title;
    int width;
    int16_t repetitions;
    std::size_t hung;       // the run that never ends
    int ends;               // waits that end the oldest run, then none ends before the
                            //   deadline; -1: the newest ends, the hung one never
    std::size_t under_way;  // runs under way when the queue stops, the hung one included
  } cases[] = {
      {"one at a time, the third run hangs", 1, 1, 2, -1, 1},
      {"four at once, the head hangs while the others go on", 4, 1, 1, 3, 4},
      {"four at once, a run behind the head hangs", 4, 1, 2, -1, 1},
      {"repeat runs, the second of an encounter hangs", 3, 3, 4, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all("ahead");
    fs::create_directory("ahead");
    Tournament t = six_robots(c.repetitions);
    const auto expected = seats_one_at_a_time(t, kFourRobotMode);
    // One at a time, the schedule and the generator after the runs before the hung one.
    Tournament one = six_robots(c.repetitions);
    for (std::size_t k = 0; k < c.hung; ++k)
      shuffle_seats(one, static_cast<uint32_t>(k / c.repetitions), kFourRobotMode);
    const uint32_t random_before_hung = random_state();

    random_seed(kSeed);
    FakeEngineRunner fake;
    fake.never_ending = {c.hung};
    int waits = 0;
    if (c.ends >= 0)
      fake.pick = [&waits, &c](const std::vector<std::size_t>& r) {
        return waits++ < c.ends ? r.front() : FakeEngineRunner::kNoneEnds;
      };
    RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), c.width, fake, "ahead", "L", 0,
                   kLimitMs);
    const uint64_t before = monotonic_ms();
    std::size_t taken = 0;
    std::vector<uint8_t> overdue_seats;
    try {
      for (;; ++taken) {
        t.current = static_cast<uint32_t>(taken / c.repetitions);
        StartedRun run = take_next_run(t, queue);
        ASSERT_LT(taken, c.hung) << "the hung run was taken";
        EXPECT_EQ(run.seats, expected[taken]);
      }
    } catch (const EngineRunOverdue& overdue) {
      overdue_seats = overdue.seats;
    }
    EXPECT_EQ(taken, c.hung);
    EXPECT_EQ(overdue_seats, expected[c.hung]);
    // The wait that gave up had the hung run's start and the limit for its deadline.
    ASSERT_FALSE(queue.runs.empty());
    const StartedRun& hung = queue.runs.front();
    EXPECT_EQ(hung.number, c.hung);
    EXPECT_GE(hung.started_ms, before);
    EXPECT_LE(hung.started_ms, monotonic_ms());
    EXPECT_EQ(fake.deadlines.back(), hung.started_ms + kLimitMs);
    EXPECT_EQ(queue.under_way.size(), c.under_way);

    // Stopped with the others under way, the tournament is as one at a time before that run.
    forget_runs_ahead(t, queue);
    EXPECT_EQ(fake.stopped(), c.under_way);
    EXPECT_TRUE(fake.runs()[c.hung].stopped);
    EXPECT_EQ(t.schedule, one.schedule);
    EXPECT_EQ(random_state(), random_before_hung);
    // The engine mended, the run goes on with the seats it had.
    fake.never_ending.clear();
    fake.pick = [](const std::vector<std::size_t>& r) { return r.back(); };
    t.current = static_cast<uint32_t>(c.hung / c.repetitions);
    EXPECT_EQ(take_next_run(t, queue).seats, expected[c.hung]);
  }
}

TEST_F(RunQueueTest, WithoutATimeLimitNoWaitHasADeadline) {
  Tournament t = six_robots(1);
  runner.pick = [](const std::vector<std::size_t>& r) { return r.front(); };
  RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), 3, runner, "ahead", "L");
  for (t.current = 0; t.current < t.encounter_count; ++t.current) take_next_run(t, queue);
  ASSERT_FALSE(runner.deadlines.empty());
  for (uint64_t deadline : runner.deadlines) EXPECT_EQ(deadline, kNoDeadline);
}

namespace {

class RunQueueLocal : public SignalStateTest {};

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace

// The local runner keeps each capture open until its run is taken: runs that ended and were
// forgotten, or left when the queue goes, leave no open file behind.
TEST_F(RunQueueLocal, CapturesOfRunsForgottenOrLeftAreClosed) {
  fs::create_directory("ahead");
  LocalEngineRunner runner("/bin/true");
  Tournament t = six_robots(1);
  {
    RunQueue warm_up(kFourRobotMode, engine_base(kFourRobotMode, 1), 1, runner, "", "L");
    take_next_run(t, warm_up);  // the null device is opened once, at the first start
  }
  const std::size_t before = open_descriptors();
  for (bool forget : {true, false}) {
    SCOPED_TRACE(forget ? "forgotten" : "left");
    Tournament u = six_robots(1);
    {
      RunQueue queue(kFourRobotMode, engine_base(kFourRobotMode, 1), 3, runner, "ahead", "L", 6);
      // Runs taken until the last one has started, the runs still ahead then seen to end.
      for (u.current = 0; queue.next_encounter < u.encounter_count; ++u.current) {
        StartedRun run = take_next_run(u, queue);
        if (run.capture_fd >= 0) close_descriptor(run.capture_fd);
      }
      for (const auto& [handle, number] : queue.under_way) {
        runner.wait_any(kNoDeadline);
        queue.runs[static_cast<std::size_t>(number - queue.runs.front().number)].under_way = false;
      }
      queue.under_way.clear();
      ASSERT_FALSE(queue.runs.empty());
      EXPECT_GT(open_descriptors(), before);
      if (forget) forget_runs_ahead(u, queue);
    }
    EXPECT_EQ(open_descriptors(), before);
  }
}
