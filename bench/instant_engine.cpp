// An engine that fights no battle: it answers at once with a valid result for its robots, so
// that a tournament run with it measures VORLANE's own work around each engine run.
//
// Usage: instant_engine -lN -mNN robotfile...   (-l is ignored; -m defaults to 1)
//
// Output: a few report lines, then per robot, in command-line order,
// "seat name wins=W ties=T". The robot whose name hashes highest wins every match; robots
// sharing that hash tie them all. Results depend on the names only, not on the seats.
//
// With VORLANE_BENCH_ENGINE_MS=n in the environment it first sleeps n milliseconds.
//
// Kept to the C library and one write(2), so that the stripped program stays small enough to
// be padded into a 60224-byte crobots.exe.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxRobots = 16;

// FNV-1a: a cheap, fixed strength per robot name.
unsigned strength_of(const char* name) {
  unsigned h = 2166136261u;
  for (; *name; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  // An engine that takes its time, for the row that runs several engines at once.
  if (const char* delay = std::getenv("VORLANE_BENCH_ENGINE_MS")) usleep(std::atoi(delay) * 1000);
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

  static char out[4096];
  int n = std::snprintf(out, sizeof out,
                        "CROBOTS instant engine\n"
                        "No battle fought: results given at once\n"
                        "\n"
                        "Matches: %d\n"
                        "\n",
                        matches);
  for (int r = 0; r < count && n < static_cast<int>(sizeof out); ++r) {
    bool top = strength[r] == best;
    int wins = top && best_count == 1 ? matches : 0;
    int ties = top && best_count > 1 ? matches : 0;
    n += std::snprintf(out + n, sizeof out - n, "%d %s wins=%d ties=%d\n", r + 1, robots[r], wins,
                       ties);
  }
  if (n >= static_cast<int>(sizeof out)) n = sizeof out - 1;  // cut off: leave out the nul
  for (int done = 0; done < n;) {
    ssize_t w = write(STDOUT_FILENO, out + done, n - done);
    if (w <= 0) return 1;
    done += static_cast<int>(w);
  }
  return 0;
}
