// The floor of a tournament's time: ./c.exe run once for every group of robots a tournament
// plays, started the way VORLANE starts it and the cheapest way there is (vfork and exec, a
// process group of its own, standard input from /dev/null, standard output into a new file:
// unlinked, then created), with nothing read back.
//
// Usage: spawn_floor [-e] [-jN] [-xR] MATCHWORD GROUP NAME...
//   Runs ./c.exe c -l200000 MATCHWORD and GROUP of the NAMEs, for every GROUP-name combination
//   in lexicographic order, each R times (default 1), then prints the number of runs made.
//   -jN keeps N engines in flight (default 1), each run writing its own capture file: the next
//   one starts as soon as a plain wait for any child (waitpid(-1)) returns.
//   -e makes each capture file once and empties it for every later run (ftruncate and lseek of a
//   descriptor kept open, which the engine gets as its standard output), as VORLANE does, in
//   place of a new file per run.
//   e.g. spawn_floor -m10 4 r01 r02 ... r16  makes the 1820 runs of a 16-robot tournament
//
// Captures go to L with one engine at a time, to L.0, L.1 ... (one per engine in flight) with
// several; they are left behind.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The next combination of `group` indices out of `count` in lexicographic order; false after
// the last one.
bool next_combination(std::vector<int>& picks, int count) {
  const int group = static_cast<int>(picks.size());
  int i = group - 1;
  while (i >= 0 && picks[i] == count - group + i) --i;
  if (i < 0) return false;
  ++picks[i];
  for (int j = i + 1; j < group; ++j) picks[j] = picks[j - 1] + 1;
  return true;
}

// The engine's side between vfork and exec: our memory is shared, so no allocation; a failure
// is told back through *error.
// kept is the capture kept open, or -1: the capture is made here by name.
[[noreturn]] void become_engine(char* const* argv, const char* capture, int kept,
                                volatile int* error) {
  setpgid(0, 0);
  int in = open("/dev/null", O_RDONLY);
  int out = in < 0 ? -1 : kept >= 0 ? kept : open(capture, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) {
    *error = errno;
    _exit(127);
  }
  if (in != STDIN_FILENO) close(in);
  if (kept < 0 && out != STDOUT_FILENO) close(out);
  execve("./c.exe", argv, environ);
  *error = errno;
  _exit(127);
}

bool emptying = false;  // -e

// Starts one run into a new capture file, or with -e into *kept emptied (made at the first
// run); the engine's pid, or exits the floor on failure.
pid_t start_run(char* const* argv, const char* capture, int* kept) {
  volatile int error = 0;
  if (!emptying) {
    unlink(capture);  // a new file: emptying an old one costs a disk write at its close
  } else if (*kept < 0) {
    unlink(capture);
    *kept = open(capture, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (*kept < 0) error = errno;
  } else if (ftruncate(*kept, 0) != 0 || lseek(*kept, 0, SEEK_SET) != 0) {
    error = errno;
  }
  pid_t pid = error != 0 ? 0 : vfork();
  if (pid == 0 && error == 0) become_engine(argv, capture, emptying ? *kept : -1, &error);
  if (pid < 0 || error != 0) {
    std::fprintf(stderr, "spawn_floor: cannot run ./c.exe: %s\n",
                 std::strerror(pid < 0 ? errno : error));
    std::exit(1);
  }
  return pid;
}

pid_t wait_for(pid_t which) {
  int status = 0;
  pid_t ended;
  while ((ended = waitpid(which, &status, 0)) < 0 && errno == EINTR) {
  }
  if (ended < 0) {
    std::perror("spawn_floor: waitpid");
    std::exit(1);
  }
  return ended;
}

// Parses a number after a switch's letter; exits on a bad one.
long switch_number(const char* text, long lowest) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < lowest) {
    std::fprintf(stderr, "spawn_floor: not a number from %ld up: %s\n", lowest, text);
    std::exit(2);
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  long in_flight = 1;
  long repeats = 1;
  int a = 1;
  for (; a < argc && argv[a][0] == '-' && argv[a][1] != '\0' && std::strchr("ejx", argv[a][1]);
       ++a) {
    if (argv[a][1] == 'e')
      emptying = true;
    else
      (argv[a][1] == 'j' ? in_flight : repeats) = switch_number(argv[a] + 2, 1);
  }
  if (argc - a < 3) {
    std::fprintf(stderr, "usage: spawn_floor [-e] [-jN] [-xR] MATCHWORD GROUP NAME...\n");
    return 2;
  }
  char* match_word = argv[a];
  const long group = switch_number(argv[a + 1], 1);
  char** names = argv + a + 2;
  const int count = argc - a - 2;
  if (group > count) {
    std::fprintf(stderr, "spawn_floor: a group of %ld out of %d names\n", group, count);
    return 2;
  }

  std::vector<std::string> captures;
  if (in_flight == 1)
    captures.push_back("L");
  else
    for (long s = 0; s < in_flight; ++s) captures.push_back("L." + std::to_string(s));
  // One argument vector per engine in flight: a running engine's is never touched.
  std::vector<std::vector<char*>> args(captures.size());
  std::vector<pid_t> slot_pid(captures.size(), 0);
  std::vector<int> kept(captures.size(), -1);  // with -e: each capture's descriptor

  std::vector<int> picks(static_cast<std::size_t>(group));
  for (long i = 0; i < group; ++i) picks[i] = static_cast<int>(i);
  bool more = true;
  long repeat = 0;
  // Fills a slot's arguments with the next run of the schedule; false when all have started.
  auto next_run = [&](std::size_t slot) {
    if (!more) return false;
    std::vector<char*>& v = args[slot];
    v = {const_cast<char*>("c"), const_cast<char*>("-l200000"), match_word};
    for (int p : picks) v.push_back(names[p]);
    v.push_back(nullptr);
    if (++repeat == repeats) {
      repeat = 0;
      more = next_combination(picks, count);
    }
    return true;
  };

  long runs = 0;
  if (in_flight == 1) {
    while (next_run(0)) {
      wait_for(start_run(args[0].data(), captures[0].c_str(), &kept[0]));
      ++runs;
    }
  } else {
    long running = 0;
    for (std::size_t s = 0; s < captures.size() && next_run(s); ++s) {
      slot_pid[s] = start_run(args[s].data(), captures[s].c_str(), &kept[s]);
      ++running;
    }
    while (running > 0) {
      pid_t ended = wait_for(-1);
      std::size_t s = 0;
      while (s < slot_pid.size() && slot_pid[s] != ended) ++s;
      if (s == slot_pid.size()) continue;  // not one of ours
      ++runs;
      --running;
      slot_pid[s] = 0;
      if (next_run(s)) {
        slot_pid[s] = start_run(args[s].data(), captures[s].c_str(), &kept[s]);
        ++running;
      }
    }
  }
  std::printf("%ld\n", runs);
  return 0;
}
