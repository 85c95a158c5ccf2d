// The launcher's clock per run (--seed-per-run): the engine's second comes from VORLANE_SEED and
// VORLANE_RUN through libfaketime, and the launcher maker refuses clearly without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "engine/command_line.h"

namespace fs = std::filesystem;

namespace {

// The fake clock's first second and the seed's factor, as the manual page gives them.
constexpr long long kBase = 1577844736;
constexpr long long kFactor = 40503;

// The second the engine sees for a tournament seed and a run number.
long long engine_second(long long seed, long long run) {
  return kBase + (seed % 65536 * kFactor + run) % 65536;
}

using Outcome = ProgramOutcome;

// A scratch directory for one test, removed afterwards.
class LauncherClockTest : public ScratchFolderTest {
 protected:
  // Runs program with args in the scratch directory, with none of the variables the launcher
  // reads but those of env.
  Outcome run(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}) const {
    return run_in_folder(dir_, program, args, env,
                         {"VORLANE_SEED", "VORLANE_RUN", "LD_PRELOAD", "FAKETIME", "FAKETIME_FMT",
                          "FAKETIME_DONT_FAKE_MONOTONIC"});
  }

  Outcome make_launcher(const std::vector<std::string>& args) const {
    return run(MAKE_LAUNCHER, args);
  }
  // Runs the launcher of the scratch directory with the seed and run number a tournament gives.
  Outcome launch(const std::string& seed, const std::string& run_number,
                 const std::vector<std::string>& args = {}) const {
    return run(path("crobots.exe"), args, {{"VORLANE_SEED", seed}, {"VORLANE_RUN", run_number}});
  }

  // Makes a launcher of the clock probe with --seed-per-run, found where Debian installs it.
  void make_probe_launcher() const {
    if (installed_libfaketime().empty())
      GTEST_SKIP() << "libfaketime is not installed (apt-get install libfaketime)";
    Outcome made = make_launcher({"--quiet", "--seed-per-run", CLOCK_PROBE_BIN});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    const std::string start = "wrote ./crobots.exe: 60224 bytes, a shell script that runs " +
                              fs::absolute(CLOCK_PROBE_BIN).string() +
                              " (standard error 2>/dev/null), its clock set for each run through ";
    const std::string end = "\nwrote ./patch.dat: changes nothing\n";
    ASSERT_TRUE(made.out.starts_with(start) && made.out.ends_with(end)) << made.out;
    const std::string library =
        made.out.substr(start.size(), made.out.size() - start.size() - end.size());
    EXPECT_TRUE(library.ends_with("/faketime/libfaketime.so.1")) << library;
    EXPECT_TRUE(fs::is_regular_file(library)) << library;
    EXPECT_EQ(fs::file_size(path("crobots.exe")), 60224u);
  }
};

}  // namespace

TEST_F(LauncherClockTest, EngineSeesTheSecondOfTheSeedAndTheRun) {
  make_probe_launcher();
  if (IsSkipped()) return;
  struct Case {
    const char* seed;
    const char* run;
    long long second;
  } cases[] = {
      {"0", "0", 1577844736},      {"0", "1", 1577844737},
      {"7", "0", 1577866113},      {"7", "10", 1577866123},
      {"007", "0010", 1577866123}, {"65535", "65535", 1577869768},
      {"1", "65536", 1577885239},  {"300", "4000000000", 1577881716},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("seed ") + c.seed + " run " + c.run);
    for (int again = 0; again < 2; ++again) {
      Outcome o = launch(c.seed, c.run);
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.out, std::to_string(c.second) + "\n");
      EXPECT_EQ(o.err, "");
    }
  }
  // The factor is the one the DOS engine's clock takes too.
  const uint64_t seed = 12345, run = 3;
  EXPECT_EQ(launch(std::to_string(seed), std::to_string(run)).out,
            std::to_string(1577844736 + (seed * kRunSeedFactor + run) % 65536) + "\n");
}

TEST_F(LauncherClockTest, ConsecutiveRunsGetDistinctSeedsThatTheSameSeedGivesAgain) {
  make_probe_launcher();
  if (IsSkipped()) return;
  std::set<long long> low_bits;
  for (int seed : {0, 1, 12345}) {
    std::vector<std::string> first;
    for (int pass = 0; pass < 2; ++pass) {
      for (int r = 0; r < 16; ++r) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " run " + std::to_string(r));
        Outcome o = launch(std::to_string(seed), std::to_string(r));
        ASSERT_EQ(o.status, 0);
        const long long second = std::stoll(o.out);
        EXPECT_EQ(second, engine_second(seed, r));
        if (pass == 0) {
          first.push_back(o.out);
          low_bits.insert(second & 0xffff);
        } else {
          EXPECT_EQ(o.out, first[r]);
        }
      }
    }
  }
  // Every run of the three tournaments seeds the engine differently.
  EXPECT_EQ(low_bits.size(), 3u * 16u);
}

TEST_F(LauncherClockTest, ClockStandsStillThroughARunWhileTheMonotonicClockMoves) {
  make_probe_launcher();
  if (IsSkipped()) return;
  Outcome o = launch("9", "4", {"wait"});
  ASSERT_EQ(o.status, 0);
  std::istringstream lines(o.out);
  long long before = 0, after = 0, moved_ms = 0;
  ASSERT_TRUE(lines >> before >> after >> moved_ms) << o.out;
  EXPECT_EQ(before, engine_second(9, 4));
  EXPECT_EQ(after, before);
  EXPECT_GE(moved_ms, 1000);
}

TEST_F(LauncherClockTest, EngineRunByHandSeesTheRealClock) {
  make_probe_launcher();
  if (IsSkipped()) return;
  struct Case {
    const char* title;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"neither", {}},
      {"no run number", {{"VORLANE_SEED", "5"}}},
      {"no seed", {{"VORLANE_RUN", "5"}}},
      {"empty", {{"VORLANE_SEED", ""}, {"VORLANE_RUN", ""}}},
      {"not a number", {{"VORLANE_SEED", "5x"}, {"VORLANE_RUN", "1"}}},
      {"negative", {{"VORLANE_SEED", "5"}, {"VORLANE_RUN", "-1"}}},
      {"too long", {{"VORLANE_SEED", "5"}, {"VORLANE_RUN", "1234567890123456789"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const long long before = std::time(nullptr);
    Outcome o = run(path("crobots.exe"), {}, c.env);
    const long long after = std::time(nullptr);
    ASSERT_EQ(o.status, 0);
    const long long second = std::stoll(o.out);
    EXPECT_GE(second, before);
    EXPECT_LE(second, after);
  }
}

// libfaketime names its semaphore and shared memory object after the process, and stops a
// process that finds the object left by a killed one of the same number: a shell makes the
// leftovers of its own number and then becomes the launcher, so the engine has that number.
TEST_F(LauncherClockTest, LeftoversOfAKilledEngineOfTheSameNumberStopNothing) {
  make_probe_launcher();
  if (IsSkipped()) return;
  const struct Case {
    const char* title;
    const char* make;
    bool removable;
  } cases[] = {
      {"shared memory only", ": >/dev/shm/faketime_shm_$$", true},
      {"both", ": >/dev/shm/faketime_shm_$$ && : >/dev/shm/sem.faketime_sem_$$", true},
      // As another user's would be: the engine then runs under another number.
      {"one that cannot be removed",
       "mkdir /dev/shm/faketime_shm_$$ && : >/dev/shm/faketime_shm_$$/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string script = std::string(c.make) + " && echo $$ >&2 && exec ./crobots.exe";
    Outcome o = run("/bin/sh", {"-c", script}, {{"VORLANE_SEED", "4"}, {"VORLANE_RUN", "6"}});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, std::to_string(engine_second(4, 6)) + "\n");
    EXPECT_EQ(o.err.substr(o.err.find('\n') + 1), "");
    // The engine's own objects went with it; what was not ours to remove is still there.
    const std::string pid = o.err.substr(0, o.err.find('\n'));
    ASSERT_FALSE(pid.empty()) << o.err;
    const std::string shm = "/dev/shm/faketime_shm_" + pid;
    EXPECT_EQ(fs::exists(shm), !c.removable);
    EXPECT_FALSE(fs::exists("/dev/shm/sem.faketime_sem_" + pid));
    fs::remove_all(shm);
  }
}

TEST_F(LauncherClockTest, LauncherWhoseLibraryIsGoneSaysSoAndRunsNothing) {
  const std::string installed = installed_libfaketime();
  if (installed.empty())
    GTEST_SKIP() << "libfaketime is not installed (apt-get install libfaketime)";
  fs::create_directory(path("lib"));
  fs::copy_file(installed, path("lib/libfaketime.so.1"));
  // A relative path names the library from where the maker ran.
  Outcome made = make_launcher({"--seed-per-run=lib/libfaketime.so.1", CLOCK_PROBE_BIN});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("through " + path("lib/libfaketime.so.1") + "\n"), std::string::npos)
      << made.out;
  EXPECT_EQ(launch("2", "3").out, std::to_string(engine_second(2, 3)) + "\n");

  fs::remove(path("lib/libfaketime.so.1"));
  Outcome o = launch("2", "3");
  EXPECT_EQ(o.status, 127);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "engine launcher: libfaketime is missing (" + path("lib/libfaketime.so.1") +
                       "): apt-get install libfaketime\n");
}

TEST_F(LauncherClockTest, MakerRefusesSeedPerRunWithoutLibfaketime) {
  write("not-a-library.so.1", "plain text\n");
  write("a b/libfaketime.so.1", "plain text\n");
  const std::string none = path("none/libfaketime.so.1");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--seed-per-run=" + none, CLOCK_PROBE_BIN},
       "vorlane-make-launcher: libfaketime is missing: no file " + none +
           "; install it with 'apt-get install libfaketime'; no launcher written\n"},
      {{"--quiet", "--seed-per-run=not-a-library.so.1", CLOCK_PROBE_BIN},
       "vorlane-make-launcher: " + path("not-a-library.so.1") +
           " does not set the clock: it is not libfaketime.so.1; no launcher written\n"},
      {{"--seed-per-run=a b/libfaketime.so.1", CLOCK_PROBE_BIN},
       "vorlane-make-launcher: the path of libfaketime cannot hold a space or a colon: " +
           path("a b/libfaketime.so.1") + "\n"},
      {{"--seed-per-run=", CLOCK_PROBE_BIN},
       "vorlane-make-launcher: --seed-per-run= needs the path of libfaketime.so.1\n"},
      {{"--copy", "--seed-per-run", CLOCK_PROBE_BIN},
       "vorlane-make-launcher: --copy starts the engine without a shell: --seed-per-run cannot "
       "apply\n"},
  };
  const auto listing = [this] {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
      names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> before = listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Outcome made = make_launcher(c.args);
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.out, "");
    EXPECT_EQ(made.err, c.err);
    EXPECT_EQ(listing(), before);
  }
}
