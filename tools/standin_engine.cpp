// A stand-in for the CROBOTS engine, for tests and demonstrations: it honours the engine's
// contract (arguments, output) and nothing more.
//
// Usage: standin_engine -lN -mN robotfile...   (any order; -l is ignored; -m defaults to 1)
//
// A robot file is read line by line; '#' starts a comment. Directives:
//   strength A B C ...  strength in match m is list[(m-1) % len] (default: strength 1)
//   silent              print nothing at all
//   crash               print the match lines, then die by SIGSEGV before the results
//   nolf                leave out the final line end
//   flood N             print N filler lines before the results
//   sleep MS            wait MS milliseconds before answering
//   exit N              end with status N after printing
//   garbage             print filler lines instead of the results
// Fault directives act when any robot of the run holds them. Other lines are ignored, so the
// outcome depends only on the robot files' contents and the match number, not on seat order.
//
// Output: "Match m: ..." for each match, then "seat name wins=W ties=T" for each robot in
// command-line order.
//
// STANDIN_ENGINE_RECORD=file: append the arguments, tab-separated, one line per run.
// STANDIN_ENGINE_STDIN_CHECK=file: append "eof" or "data" after trying to read one byte of stdin.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Robot {
  std::string path;            // as given on the command line
  std::string name;            // from the last '/' on
  std::vector<long> strength;  // per match, cycling
  int wins = 0;
  int ties = 0;
};

// Fault directives gathered from all robots of the run.
struct Faults {
  bool silent = false;
  bool crash = false;
  bool nolf = false;
  long flood = 0;
  long sleep_ms = 0;
  bool exit_given = false;
  int exit_status = 0;
  bool garbage = false;
};

// Reads a robot file's directives; false when it cannot be opened.
bool read_robot(Robot& robot, Faults& faults) {
  std::ifstream in(robot.path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (word == "strength") {
      robot.strength.clear();
      for (long s; words >> s;) robot.strength.push_back(s);
      if (robot.strength.empty()) robot.strength.push_back(1);
    } else if (word == "silent") {
      faults.silent = true;
    } else if (word == "crash") {
      faults.crash = true;
    } else if (word == "nolf") {
      faults.nolf = true;
    } else if (word == "flood") {
      long n = 0;
      words >> n;
      faults.flood = n > faults.flood ? n : faults.flood;
    } else if (word == "sleep") {
      long ms = 0;
      words >> ms;
      faults.sleep_ms = ms > faults.sleep_ms ? ms : faults.sleep_ms;
    } else if (word == "exit") {
      int status = 0;
      words >> status;
      faults.exit_given = true;
      faults.exit_status = status;
    } else if (word == "garbage") {
      faults.garbage = true;
    }
  }
  return true;
}

void append_to(const char* path, const std::string& text) {
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
}

// Filler text that holds no '=': it must never be taken for results.
void print_filler(std::string& out, long lines) {
  static const char kLine[] = "The quick robot scans the arena and fires its cannon\n";
  for (long i = 0; i < lines; ++i) {
    out += kLine;
    if (out.size() > (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
}

// What a match line says: the winner's seat and name, or a tie.
std::string match_line(int match, const std::vector<Robot>& robots,
                       const std::vector<std::size_t>& strongest) {
  std::string line = "Match " + std::to_string(match) + ": ";
  if (strongest.size() == 1) {
    std::string name = robots[strongest[0]].name;
    for (char& c : name)
      if (c == '=') c = '-';
    line += "robot " + std::to_string(strongest[0] + 1) + " (" + name + ") won";
  } else {
    line += "tie among " + std::to_string(strongest.size()) + " robots";
  }
  return line + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* record = std::getenv("STANDIN_ENGINE_RECORD")) {
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? "\t" : "") + std::string(argv[i]);
    append_to(record, line + "\n");
  }
  if (const char* check = std::getenv("STANDIN_ENGINE_STDIN_CHECK")) {
    char byte;
    append_to(check, read(0, &byte, 1) > 0 ? "data\n" : "eof\n");
  }

  long matches = 1;
  std::vector<Robot> robots;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-l", 2) == 0) continue;
    if (std::strncmp(argv[i], "-m", 2) == 0) {
      matches = std::strtol(argv[i] + 2, nullptr, 10);
      continue;
    }
    Robot robot;
    robot.path = argv[i];
    const char* slash = std::strrchr(argv[i], '/');
    robot.name = slash ? slash + 1 : argv[i];
    robot.strength = {1};
    robots.push_back(robot);
  }

  std::string out;
  Faults faults;
  for (Robot& robot : robots) {
    if (!read_robot(robot, faults)) {
      out += "Robot " + robot.path + " not found\n";
      robot.strength = {0};
    }
  }

  if (faults.sleep_ms > 0) {
    timespec wait{faults.sleep_ms / 1000, (faults.sleep_ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
  }

  for (long m = 1; m <= matches; ++m) {
    long best = 0;
    std::vector<std::size_t> strongest;
    for (std::size_t r = 0; r < robots.size(); ++r) {
      const std::vector<long>& s = robots[r].strength;
      long strength = s[static_cast<std::size_t>((m - 1) % static_cast<long>(s.size()))];
      if (strongest.empty() || strength > best) {
        strongest.clear();
        best = strength;
      }
      if (strength == best) strongest.push_back(r);
    }
    if (strongest.size() == 1)
      robots[strongest[0]].wins++;
    else
      for (std::size_t r : strongest) robots[r].ties++;
    out += match_line(static_cast<int>(m), robots, strongest);
  }

  if (faults.silent) return faults.exit_given ? faults.exit_status : 0;

  if (faults.crash) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
    std::abort();
  }

  print_filler(out, faults.flood);
  if (faults.garbage) {
    print_filler(out, 3);
  } else {
    for (std::size_t r = 0; r < robots.size(); ++r)
      out += std::to_string(r + 1) + " " + robots[r].name +
             " wins=" + std::to_string(robots[r].wins) + " ties=" + std::to_string(robots[r].ties) +
             "\n";
  }
  if (faults.nolf && !out.empty() && out.back() == '\n') out.pop_back();
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return faults.exit_given ? faults.exit_status : 0;
}
