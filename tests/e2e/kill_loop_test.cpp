// A tournament killed with SIGKILL at random moments, started again and resumed each time
// until it is done, against the same tournament run unbroken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {

/// Ten robots: 210 encounters of four, no two robots alike, ties now and then.
const std::vector<std::string> kNames = {"a.r", "b.r", "c.r", "d.r", "e.r",
                                         "f.r", "g.r", "h.r", "i.r", "j.r"};

std::vector<int> strengths_of(int robot) { return {robot % 4, (robot * 7) % 5, 2}; }

/// The robots, each run sleeping sleep_ms, and a command file of two matches an encounter, a
/// log, and no standings update (so that no history point tells a resumed tournament apart).
void lay_out(const Arena& arena, int sleep_ms) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    arena.robot(kNames[i], strengths_of(static_cast<int>(i)),
                sleep_ms > 0 ? "sleep " + std::to_string(sleep_ms) + "\n" : "");
  arena.write("rob.txt", command_file(2, kNames, "T\nM=1000\n"));
}

/// How a start ended.
struct Ending {
  bool killed = false;  // SIGKILL came before it ended by itself
  int status = -1;      // its exit status when it ended by itself
};

/// Starts vorlane in the arena with standard input and output on the null device, so that
/// every key it waits for is one that is neither N, S nor Q, and kills it with SIGKILL after
/// kill_after_ms unless it ends first.
Ending run_until_killed(const Arena& arena, const std::vector<std::string>& args,
                        int kill_after_ms) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(arena.dir().c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    setenv("STANDIN_ENGINE_RECORD", arena.path("engine-runs.txt").c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>(VORLANE_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VORLANE_BIN, argv.data());
    _exit(127);
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kill_after_ms);
  Ending ending;
  int wait_status = 0;
  while (waitpid(pid, &wait_status, WNOHANG) != pid) {
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      ending.killed = WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL;
      break;
    }
    usleep(1000);
  }
  if (WIFEXITED(wait_status)) ending.status = WEXITSTATUS(wait_status);
  return ending;
}

/// Waits until no process but a zombie works in the folder: the engines of a killed vorlane
/// die with it.
void wait_for_no_process_in(const std::string& dir) {
  for (int tries = 0; tries < 5000; ++tries) {
    bool busy = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::error_code ignored;
      if (fs::read_symlink(entry.path() / "cwd", ignored) != dir) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string pid, name, state;
      if (stat >> pid >> name >> state && state != "Z") busy = true;
    }
    if (!busy) return;
    usleep(1000);
  }
  ADD_FAILURE() << "a process still works in " << dir;
}

/// The captures of a log, in order: each from the empty line the engine's output begins with.
std::vector<std::string> captures_of(const std::string& log, std::string* header = nullptr) {
  const std::string first = "\nMatch     1:";
  std::vector<std::string> captures;
  std::size_t at = log.find(first);
  if (header) *header = log.substr(0, at);
  while (at != std::string::npos) {
    const std::size_t next = log.find(first, at + 1);
    captures.push_back(log.substr(at, next == std::string::npos ? next : next - at));
    at = next;
  }
  return captures;
}

/// The robots of a capture in their seats, read from its last cumulative score: every seat
/// gives "(S)" "NAME:" "wins=W" "ties=T".
std::vector<std::string> seats_of(const std::string& capture) {
  std::istringstream words(capture.substr(capture.rfind("Cumulative score:") + 17));
  std::vector<std::string> seats;
  std::string seat, name, wins, ties;
  while (words >> seat >> name >> wins >> ties) seats.push_back(name.substr(0, name.size() - 1));
  return seats;
}

/// What the stand-in engine prints for these seats, run in replay (robots without the sleep,
/// which changes no byte of the output) with the arguments vorlane gives it.
std::string engine_output(const Arena& replay, const std::vector<std::string>& seats) {
  static std::map<std::string, std::string> known;
  std::string command = "cd '" + replay.dir() + "' && '" + STANDIN_ENGINE_BIN + "' -l200000 -m02";
  for (const std::string& s : seats) command += " " + s;
  command += " 2>/dev/null";
  if (auto found = known.find(command); found != known.end()) return found->second;
  std::string out;
  if (std::FILE* engine = popen(command.c_str(), "r")) {
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, engine)) > 0;) out.append(block, n);
    pclose(engine);
  }
  return known[command] = out;
}

/// The log of the runs of log's encounters in the seats shown, as the engine prints them,
/// behind the header given.
std::string log_replayed(const Arena& replay, const std::string& header,
                         const std::vector<std::string>& captures) {
  std::string log = header;
  for (const std::string& capture : captures) log += engine_output(replay, seats_of(capture));
  return log;
}

/// Each capture's robots as a set, in the order of the captures: the encounters run.
std::vector<std::set<std::string>> encounters_of(const std::vector<std::string>& captures) {
  std::vector<std::set<std::string>> encounters;
  for (const std::string& capture : captures) {
    const std::vector<std::string> seats = seats_of(capture);
    encounters.emplace_back(seats.begin(), seats.end());
  }
  return encounters;
}

/// Block 7 of a save file of four-robot encounters: the encounters completed since the
/// tournament began. Blocks 1 to 7 are white-space-separated tokens.
long completed_in(const std::string& save) {
  std::istringstream tokens(save);
  long robots = 0, matches = 0, left = 0, skipped = 0;
  std::string token;
  tokens >> robots >> matches;
  for (long i = 0; i < robots; ++i) tokens >> token;
  tokens >> left;
  for (long i = 0; i < left * 4 + robots * 3; ++i) tokens >> skipped;
  long completed = -1;
  tokens >> completed;
  return completed;
}

/// The names in the arena, hidden ones included.
std::set<std::string> files_in(const Arena& arena) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(arena.dir()))
    names.insert(entry.path().filename().string());
  return names;
}

bool has_save_temporary(const Arena& arena) {
  for (const std::string& name : files_in(arena))
    if (name.starts_with("incontri.dat.tmp")) return true;
  return false;
}

}  // namespace

TEST(KillLoop, EndsAsTheUnbrokenTournamentAndLosesNoMoreThanAnInterval) {
  struct Case {
    const char* title;
    int width;       // -j
    int sleep_ms;    // the least time an engine run takes
    unsigned seed;   // of the moments of the kills
    int most_kills;  // then it runs to its end
  } cases[] = {
      {"one run at a time", 1, 15, 20240611u, 10},
      {"four runs at once", 4, 60, 71u, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // -n: the kills are timed from the start; trial runs would take the first of them.
    const std::vector<std::string> args = {"-s=7", "-j=" + std::to_string(c.width), "-n"};
    Arena unbroken, killed, replay;
    lay_out(unbroken, c.sleep_ms);
    lay_out(killed, c.sleep_ms);
    lay_out(replay, 0);
    std::vector<std::string> unbroken_args = args;
    unbroken_args.push_back("-a=0");
    RunResult reference = run_vorlane(unbroken, unbroken_args);
    ASSERT_EQ(reference.status, 0) << reference.out;

    // An interval's worth of encounters: every run takes sleep_ms at least, c.width at once,
    // and the encounter under way when the interval ends counts too.
    const long interval_worth = c.width * (1000 / c.sleep_ms + 1) + 1;
    std::mt19937 moments(c.seed);
    std::uniform_int_distribution<int> after_ms(50, 2000);
    std::vector<std::string> killed_args = args;
    killed_args.push_back("-a=1");
    int kills = 0, resumed_saves = 0;
    for (bool done = false; !done;) {
      const bool last = kills == c.most_kills;
      const Ending ending =
          run_until_killed(killed, killed_args, last ? 120000 : after_ms(moments));
      wait_for_no_process_in(killed.dir());
      if (!ending.killed) {
        ASSERT_EQ(ending.status, 0);
        break;
      }
      ++kills;
      SCOPED_TRACE("kill " + std::to_string(kills));
      const std::string save = killed.read("incontri.dat");
      // Killed on its way out, after the results were written and the save file deleted.
      if (save.empty() && killed.exists("scores.txt")) break;
      // The log holds every run taken, flushed as it is taken: the encounters done at the kill.
      const long done_at_kill = static_cast<long>(captures_of(killed.read("torneo.log")).size());
      const long saved = save.empty() ? 0 : completed_in(save);
      if (saved > 0) ++resumed_saves;
      EXPECT_GE(saved, 0) << save;
      EXPECT_LE(saved, done_at_kill);
      // Killed while an autosave was being written: the one before it stands.
      const long lost_at_most = interval_worth * (has_save_temporary(killed) ? 2 : 1);
      EXPECT_LE(done_at_kill - saved, lost_at_most) << "at most " << lost_at_most;
    }
    EXPECT_GT(kills, 0);
    EXPECT_GT(resumed_saves, 0);  // some start went on from an autosave

    for (const char* file : {"scores.txt", "scores.csv", "scores.html", "scores-pairs.csv"}) {
      SCOPED_TRACE(file);
      ASSERT_TRUE(unbroken.exists(file));
      EXPECT_EQ(without_clock(killed.read(file)), without_clock(unbroken.read(file)));
    }
    // The log: byte for byte the unbroken one's, since a resume cuts it back to its save point
    // and goes on with the generator's state the save kept; and, to say where it went wrong,
    // each encounter once, in the schedule's order, each run's capture what the engine prints
    // for the seats it was given.
    std::string unbroken_header, killed_header;
    const std::string unbroken_log = unbroken.read("torneo.log");
    const std::string killed_log = killed.read("torneo.log");
    const auto unbroken_captures = captures_of(unbroken_log, &unbroken_header);
    const auto killed_captures = captures_of(killed_log, &killed_header);
    EXPECT_EQ(unbroken_captures.size(), 210u);
    EXPECT_EQ(encounters_of(killed_captures), encounters_of(unbroken_captures));
    EXPECT_EQ(unbroken_log, log_replayed(replay, unbroken_header, unbroken_captures));
    EXPECT_EQ(killed_log, log_replayed(replay, unbroken_header, killed_captures));
    EXPECT_EQ(killed_log, unbroken_log);
    // Nothing of vorlane's is left: no c.exe, L, working folder, temporary or save file.
    EXPECT_EQ(files_in(killed), files_in(unbroken));
    for (const std::string& name : files_in(killed)) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(name == "c.exe" || name == "L" || name == "incontri.dat");
      EXPECT_FALSE(name.starts_with(".vorlane-runs") || name.find(".tmp") != std::string::npos);
    }
  }
}
