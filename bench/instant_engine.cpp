// An engine that fights no battle: it answers with a valid result for its robots, at once or
// after a wait chosen by the benchmark, so that a tournament run with it measures VORLANE's own
// work around each engine run.
//
// Usage: instant_engine -lN -mNN robotfile...   (-l is ignored; -m defaults to 1)
//
// Output, in the engine's layout: an empty line, "Match" and the match count, then the
// cumulative score of every robot in command-line order: "   (S)", the robot file's name from
// its last '/' on ('/' included) right-aligned in 14 columns, ": wins=W ties=T  ", a line end
// after seat 2 and a tab after the others, one line end after the last. So each seat gives the
// four tokens "(S)" "NAME:" "wins=W" "ties=T" naming the seated robot. The robot whose name
// hashes highest wins every match; robots sharing that hash tie them all. Results depend on
// the names only, not on the seats.
//
// Environment:
//   VORLANE_BENCH_ENGINE_MS=n    wait n milliseconds before answering
//   VORLANE_BENCH_ENGINE_MS=a-b  wait from a to b milliseconds, chosen by the set of robot names
//                                (not their order): the same group waits as long in every run,
//                                in a tournament and in its floor alike
//   VORLANE_BENCH_COUNT=file     append a line to file as each run starts: the monotonic clock
//                                in microseconds, 16 digits (17 bytes a run, so the file's
//                                length counts the runs and the gaps show the pauses between)
//   VORLANE_BENCH_STOP_AFTER=n   with VORLANE_BENCH_COUNT: the run that makes the count n sends
//                                SIGINT to its parent (VORLANE then saves and ends)
//   VORLANE_BENCH_STOP_SIGNAL=n  that signal in place of SIGINT (9: VORLANE ends there, so that
//                                its time up to its first engine run can be had)
//
// Kept to the C library and one write(2), so that the stripped program stays small enough to
// be padded into a 60224-byte crobots.exe.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kMaxRobots = 16;

// FNV-1a: a cheap, fixed strength per robot name.
unsigned strength_of(const char* name) {
  unsigned h = 2166136261u;
  for (; *name; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
  return h;
}

// A wait in milliseconds from "n" or "a-b"; for a range, from the names' hashes, summed so
// that the seat order does not matter, then mixed so that the groups spread over the range.
long wait_ms(const char* setting, const unsigned* strength, int count) {
  char* end = nullptr;
  long low = std::strtol(setting, &end, 10);
  if (*end != '-') return low;
  long high = std::strtol(end + 1, nullptr, 10);
  if (high <= low) return low;
  unsigned h = 0;
  for (int r = 0; r < count; ++r) h += strength[r];
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return low + static_cast<long>(h % static_cast<unsigned>(high - low + 1));
}

void sleep_ms(long ms) {
  timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0) {
  }
}

constexpr int kCountLine = 17;  // 16 digits and a line end

// Counts this run in the count file with its start time; at the count asked for, asks the
// parent to stop.
void count_run() {
  const char* file = std::getenv("VORLANE_BENCH_COUNT");
  if (!file) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[kCountLine + 1];
  std::snprintf(line, sizeof line, "%016lld\n",
                static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
  int fd = open(file, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd < 0) return;
  struct stat st;
  if (write(fd, line, kCountLine) == kCountLine && fstat(fd, &st) == 0) {
    const char* stop = std::getenv("VORLANE_BENCH_STOP_AFTER");
    const char* signal = std::getenv("VORLANE_BENCH_STOP_SIGNAL");
    if (stop && st.st_size == std::atol(stop) * kCountLine)
      kill(getppid(), signal ? std::atoi(signal) : SIGINT);
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  count_run();
  int matches = 1;
  const char* robots[kMaxRobots];
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && (argv[i][1] == 'm' || argv[i][1] == 'M'))
      matches = std::atoi(argv[i] + 2);
    else if (argv[i][0] == '-')
      continue;
    else if (count < kMaxRobots)
      robots[count++] = argv[i];
  }

  unsigned best = 0;
  int best_count = 0;
  unsigned strength[kMaxRobots];
  for (int r = 0; r < count; ++r) {
    strength[r] = strength_of(robots[r]);
    if (best_count == 0 || strength[r] > best) {
      best = strength[r];
      best_count = 1;
    } else if (strength[r] == best) {
      ++best_count;
    }
  }
  if (const char* setting = std::getenv("VORLANE_BENCH_ENGINE_MS"))
    sleep_ms(wait_ms(setting, strength, count));

  static char out[4096];
  int n = std::snprintf(out, sizeof out, "\nMatch %6d: 0 cycles\nCumulative score:\n", matches);
  for (int r = 0; r < count && n < static_cast<int>(sizeof out); ++r) {
    bool top = strength[r] == best;
    int wins = top && best_count == 1 ? matches : 0;
    int ties = top && best_count > 1 ? matches : 0;
    const char* slash = std::strrchr(robots[r], '/');
    const char* name = slash ? slash : robots[r];
    const char* after = r == 1 || r == count - 1 ? "\n" : "\t";
    n += std::snprintf(out + n, sizeof out - n, "   (%d)%14s: wins=%d ties=%d  %s", r + 1, name,
                       wins, ties, after);
  }
  if (n >= static_cast<int>(sizeof out)) n = sizeof out - 1;  // cut off: leave out the nul
  for (int done = 0; done < n;) {
    ssize_t w = write(STDOUT_FILENO, out + done, n - done);
    if (w <= 0) return 1;
    done += static_cast<int>(w);
  }
  return 0;
}
