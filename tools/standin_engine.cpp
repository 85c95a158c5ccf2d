// A stand-in for the CROBOTS engine, for tests and demonstrations: it honours the engine's
// contract (arguments, output) and does what the real engine is seen to do from outside,
// including how it fails.
//
// Usage: standin_engine -lN -mN robotfile...   (any order; -l is ignored; -m defaults to 1)
//        standin_engine -c robotfile...          compile only: for each robot, on standard
//                                                output, a line naming it, "** Error ** syntax
//                                                error" where it does not compile, and "NAME
//                                                could not compile" or "NAME compiled without
//                                                errors"
//
// A robot file is read line by line; '#' starts a comment; other lines are ignored.
// Directives of one robot:
//   strength A B C ...  strength in match m is list[(m-1) % len] (default: strength 1); the
//                       strongest robot wins the match, several equally strong tie
//   nocompile           the robot does not compile (so does a line "syntax error")
// Directives that act on the whole run when any robot of it holds them (one that does not
// compile included):
//   seated              match m is decided by m, the seats and the robot file named in each
//                       seat, not by strength: one seat wins, or (one match in eight) some tie
//   timeseeded          as seated, and seeded by the time in whole seconds (time() & 0xffff)
//                       as the real engine is: runs within one second with the same robots in
//                       the same seats print the same bytes, another second differs
//   silent              print nothing at all
//   crash               print the first match's heading, then die by SIGSEGV before any score
//   nolf                end right after the last token: no blank, tab or line end behind it
//   flood N             print N filler lines before the last match's scores
//   sleep MS            wait MS milliseconds before answering
//   hang                start a child that waits as well, then wait for ever: a hung engine
//   exit N              end with status N after printing
//   garbage             print filler lines instead of the scores
//   maintained          print as the maintained native build: "Match play starting." before
//                       the first match and "Match play finished." and a blank line after the
//                       last, on standard output, and nothing on standard error
//   crlf                end every line with CR LF, as the DOS engine does
//   dosnames            print each name as the DOS engine: after the last '/', upper case, a
//                       '\' before it ("\SNIPER.R" for sub/sniper.r)
//   stopafter K         end after the scores of match K, when fewer than -m matches are due
//   killedafter K [SIG] after the scores of match K, die by signal SIG (default 11, SIGSEGV)
// Without seated or timeseeded the outcome depends only on the robot files' contents and the
// match number, not on seat order.
//
// Robots that fail, as with the real engine: a robot file that cannot be read is dropped and
// "Press <enter> to continue......" printed on standard output; a robot that does not compile
// is dropped and an entry with an empty name added after the last seat. Either way the later
// robots move up one seat. Fewer than two robots that compile: nothing played, status 1.
//
// Standard output: an empty line, then a block per match:
//   "Match" and m right-aligned in 6 columns, ": C cycles"
//   "Survivors:", then "   (S) NAME damage D%" for each robot alive at the end
//   "Cumulative score:", then for every seat "   (S)", NAME right-aligned in 14 columns,
//   ": wins=W ties=T  ", and a line end after seat 2, a tab after the others; one line end
//   after the last.
// So each seat's score is four tokens: "(1)" "sniper.r:" "wins=9" "ties=0". NAME is the
// file name from its last '/' on, the '/' included. The real engine keeps it in 14 bytes: a
// NAME of 14 characters or more overruns the field, joins the seat before it and runs into the
// wins with no ": " between them, so that entry has two tokens.
// Standard error: a banner, the press-enter prompt, a line per robot ("compiled without
// errors" or why not), and the start and end of match play. Standard input is not read.
//
// STANDIN_ENGINE_RECORD=file: append the arguments, tab-separated, one line per run.
// STANDIN_ENGINE_STDIN_CHECK=file: append "eof" or "data" after trying to read one byte of stdin.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Bytes the real engine keeps for a robot's name, its end included.
constexpr std::size_t kNameField = 14;

struct Robot {
  std::string path;            // as given on the command line
  std::string name;            // from the last '/' on, the '/' included
  std::vector<long> strength;  // per match, cycling
  bool compiles = true;
  int wins = 0;
  int ties = 0;
};

// Directives that act on the whole run, gathered from all its robots.
struct RunModes {
  bool seated = false;
  bool timeseeded = false;
  bool silent = false;
  bool crash = false;
  bool nolf = false;
  long flood = 0;
  long sleep_ms = 0;
  bool exit_given = false;
  int exit_status = 0;
  bool garbage = false;
  bool maintained = false;
  bool dosnames = false;
  long stop_after = -1;    // -1: play every match
  long killed_after = -1;  // -1: not killed
  int killed_by = SIGSEGV;
  bool hang = false;
};

// Line ends as CR LF: set by the crlf directive, applied to everything standard output gets.
bool crlf_lines = false;

// Writes out to standard output, with the line ends the run asks for.
void write_out(const std::string& out) {
  if (!crlf_lines) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    return;
  }
  std::string converted;
  converted.reserve(out.size() + out.size() / 16);
  for (char c : out) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  std::fwrite(converted.data(), 1, converted.size(), stdout);
}

// Reads a robot file's directives; false when it cannot be opened.
bool read_robot(Robot& robot, RunModes& modes) {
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
    } else if (word == "nocompile") {
      robot.compiles = false;
    } else if (std::string next; word == "syntax" && words >> next && next == "error") {
      robot.compiles = false;
    } else if (word == "seated") {
      modes.seated = true;
    } else if (word == "timeseeded") {
      modes.timeseeded = true;
    } else if (word == "silent") {
      modes.silent = true;
    } else if (word == "crash") {
      modes.crash = true;
    } else if (word == "nolf") {
      modes.nolf = true;
    } else if (word == "flood") {
      long n = 0;
      words >> n;
      modes.flood = n > modes.flood ? n : modes.flood;
    } else if (word == "sleep") {
      long ms = 0;
      words >> ms;
      modes.sleep_ms = ms > modes.sleep_ms ? ms : modes.sleep_ms;
    } else if (word == "exit") {
      int status = 0;
      words >> status;
      modes.exit_given = true;
      modes.exit_status = status;
    } else if (word == "garbage") {
      modes.garbage = true;
    } else if (word == "maintained") {
      modes.maintained = true;
    } else if (word == "crlf") {
      crlf_lines = true;
    } else if (word == "dosnames") {
      modes.dosnames = true;
    } else if (word == "stopafter") {
      words >> modes.stop_after;
    } else if (word == "killedafter") {
      words >> modes.killed_after;
      if (int sig = 0; words >> sig) modes.killed_by = sig;
    } else if (word == "hang") {
      modes.hang = true;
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

// Writes out what has gathered once it is large, so that a long run needs little memory.
void write_if_large(std::string& out) {
  if (out.size() <= (1 << 16)) return;
  write_out(out);
  out.clear();
}

// Filler text that holds no '=': it must never be taken for results.
void print_filler(std::string& out, long lines) {
  static const char kLine[] = "The quick robot scans the arena and fires its cannon\n";
  for (long i = 0; i < lines; ++i) {
    out += kLine;
    write_if_large(out);
  }
}

// FNV-1a over text, continuing from hash.
uint32_t fnv(uint32_t hash, const std::string& text) {
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

// Scatters the bits of x, so that neighbouring inputs give unrelated outputs.
uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// How one match ended.
struct MatchEnd {
  std::vector<std::size_t> alive;  // seats alive at the end: the winner, or all that tied
  std::vector<int> damage;         // each survivor's damage in percent
  long cycles = 0;
};

// The strongest robots survive; nothing here depends on the seats.
void by_strength(long m, const std::vector<Robot>& robots, MatchEnd& end) {
  end.alive.clear();
  end.damage.clear();
  long best = 0;
  for (std::size_t r = 0; r < robots.size(); ++r) {
    const std::vector<long>& s = robots[r].strength;
    long strength = s[static_cast<std::size_t>((m - 1) % static_cast<long>(s.size()))];
    if (end.alive.empty() || strength > best) {
      end.alive.clear();
      best = strength;
    }
    if (strength == best) end.alive.push_back(r);
  }
  for (std::size_t k = 0; k < end.alive.size(); ++k)
    end.damage.push_back(static_cast<int>(((10 * m + best) % 100 + 100) % 100));
  end.cycles = 1000 * m + 10 * static_cast<long>(end.alive.size());
}

// Match m decided by key, which stands for the seats and what sits in them: one match in eight
// is a tie, mostly of some seats only, so that most outcomes tell the seats apart.
void by_seat(long m, std::size_t seats, uint32_t key, MatchEnd& end) {
  end.alive.clear();
  end.damage.clear();
  uint32_t x = mix(key + static_cast<uint32_t>(m) * 0x9e3779b9u);
  if (x % 8 == 0) {
    for (std::size_t s = 0; s < seats; ++s)
      if ((x >> (8 + s)) & 1) end.alive.push_back(s);
    if (end.alive.size() < 2) {
      end.alive.clear();
      for (std::size_t s = 0; s < seats; ++s) end.alive.push_back(s);
    }
  } else {
    end.alive.push_back((x >> 3) % seats);
  }
  for (std::size_t s : end.alive) end.damage.push_back(static_cast<int>(mix(x + s) % 100));
  end.cycles = 1000 + static_cast<long>(mix(x ^ 0x5bd1e995u) % 199000);
}

// Appends n in decimal, without a temporary string: a run of many matches stays small.
void append_number(std::string& out, long n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// Appends one seat's cumulative score; a name too long for its field runs into the wins.
void append_score_entry(std::string& out, std::size_t seat, const std::string& name, int wins,
                        int ties) {
  out += "   (";
  append_number(out, static_cast<long>(seat));
  out += ')';
  if (name.size() < kNameField) out.append(kNameField - name.size(), ' ');
  out += name;
  if (name.size() < kNameField) out += ": ";
  out += "wins=";
  append_number(out, wins);
  out += " ties=";
  append_number(out, ties);
  out += "  ";
}

// Appends the cumulative scores of every seat, the empty-named ones of robots that did not
// compile last.
void append_scores(std::string& out, const std::vector<Robot>& robots, std::size_t empty_entries) {
  static const std::string kNoName;
  out += "Cumulative score:\n";
  const std::size_t entries = robots.size() + empty_entries;
  for (std::size_t s = 0; s < entries; ++s) {
    if (s < robots.size())
      append_score_entry(out, s + 1, robots[s].name, robots[s].wins, robots[s].ties);
    else
      append_score_entry(out, s + 1, kNoName, 0, 0);
    out += s == 1 ? '\n' : '\t';
  }
  out += '\n';
}

void append_match_heading(std::string& out, long m, const MatchEnd& end,
                          const std::vector<Robot>& robots) {
  char line[64];
  std::snprintf(line, sizeof line, "Match%6ld: %ld cycles\n", m, end.cycles);
  out += line;
  out += "Survivors:\n";
  for (std::size_t k = 0; k < end.alive.size(); ++k) {
    out += "   (";
    append_number(out, static_cast<long>(end.alive[k] + 1));
    out += ") ";
    out += robots[end.alive[k]].name;
    out += " damage ";
    append_number(out, end.damage[k]);
    out += "%\n";
  }
}

// Writes what has gathered and dies by signal sig, without a core file.
[[noreturn]] void die_by(int sig, const std::string& out, const std::string& err) {
  write_out(out);
  std::fflush(stdout);
  std::fputs(err.c_str(), stderr);
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  signal(sig, SIG_DFL);
  raise(sig);
  std::abort();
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
  bool compile_only = false;
  std::vector<Robot> given;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-l", 2) == 0) continue;
    if (std::strcmp(argv[i], "-c") == 0) {
      compile_only = true;
      continue;
    }
    if (std::strncmp(argv[i], "-m", 2) == 0) {
      matches = std::strtol(argv[i] + 2, nullptr, 10);
      continue;
    }
    Robot robot;
    robot.path = argv[i];
    const char* slash = std::strrchr(argv[i], '/');
    robot.name = slash ? slash : argv[i];
    robot.strength = {1};
    given.push_back(robot);
  }

  std::string out, err = "CROBOTS stand-in engine, for tests\nPress <enter> to continue......\n";
  RunModes modes;
  std::vector<Robot> robots;  // those that play, in their seats
  std::size_t empty_entries = 0;
  std::string listing;  // what -c prints
  for (Robot& robot : given) {
    listing += "Compiling robot source: " + robot.path + "\n";
    if (!read_robot(robot, modes)) {
      err += "Robot file " + robot.path + " not found\n";
      out += "Press <enter> to continue......\n";
      listing += "Press <enter> to continue......\n";
    } else if (!robot.compiles) {
      err += robot.path + ": syntax error, robot not compiled\n";
      ++empty_entries;
      listing += "\n** Error ** syntax error\n\n" + robot.path + " could not compile\n";
    } else {
      err += robot.path + " compiled without errors\n";
      robots.push_back(robot);
      listing += "\n" + robot.path + " compiled without errors\n";
    }
  }
  if (modes.silent) return modes.exit_given ? modes.exit_status : 0;
  if (compile_only) {
    write_out(listing);
    return 0;
  }
  if (robots.size() < 2) {
    std::fputs((err + "Fewer than two robots: no match play\n").c_str(), stderr);
    write_out(out);
    return 1;
  }
  if (modes.dosnames)
    for (Robot& robot : robots) {
      const std::size_t slash = robot.path.rfind('/');
      robot.name = "\\" + robot.path.substr(slash == std::string::npos ? 0 : slash + 1);
      for (char& c : robot.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }

  if (modes.sleep_ms > 0) {
    timespec wait{modes.sleep_ms / 1000, (modes.sleep_ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
  }

  if (modes.hang) {
    std::fputs(err.c_str(), stderr);
    // Its child keeps the capture open: only a kill of the whole group ends the run.
    if (fork() == 0)
      for (;;) pause();
    for (;;) pause();
  }

  uint32_t key = 2166136261u;
  if (modes.timeseeded) key = fnv(key, std::to_string(std::time(nullptr) & 0xffff) + '\0');
  for (const Robot& robot : robots) key = fnv(key, robot.path + '\0');

  err += "Match play starting.\n";
  out.reserve(1 << 17);
  out += modes.maintained ? "\nMatch play starting.\n" : "\n";
  // Match play ends early for stopafter and killedafter.
  long last_match = matches;
  if (modes.stop_after >= 0 && modes.stop_after < last_match) last_match = modes.stop_after;
  const bool killed = modes.killed_after >= 0 && modes.killed_after < last_match;
  if (killed) last_match = modes.killed_after;
  MatchEnd end;  // one for all matches, so that a long run allocates nothing per match
  for (long m = 1; m <= last_match; ++m) {
    if (modes.seated || modes.timeseeded)
      by_seat(m, robots.size(), key, end);
    else
      by_strength(m, robots, end);
    if (end.alive.size() == 1)
      robots[end.alive[0]].wins++;
    else
      for (std::size_t s : end.alive) robots[s].ties++;
    append_match_heading(out, m, end, robots);
    if (modes.crash) die_by(SIGSEGV, out, err);
    if (m == last_match) print_filler(out, modes.flood);
    if (!modes.garbage) append_scores(out, robots, empty_entries);
    if (m < last_match) write_if_large(out);
  }
  if (killed) die_by(modes.killed_by, out, err);
  if (modes.garbage) print_filler(out, 3);
  err += "Match play finished.\n";
  if (modes.maintained && last_match == matches) out += "\nMatch play finished.\n\n";

  if (modes.nolf)
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\n'))
      out.pop_back();
  if (!modes.maintained) std::fputs(err.c_str(), stderr);
  write_out(out);
  std::fflush(stdout);
  return modes.exit_given ? modes.exit_status : 0;
}
