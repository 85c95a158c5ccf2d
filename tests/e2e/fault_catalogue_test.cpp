// The fault catalogue: whatever an engine, a user or a full disk feeds vorlane, it ends with one
// clear message and a defined status, and nothing that was on disk before is lost or damaged.
// Each row lays out an arena, runs vorlane once (under a file-size limit where a full disk is
// wanted) and compares the whole output, the status and every file left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "e2e/harness.h"
#include "support/save_text.h"
#include "support/usage_screen.h"

namespace fs = std::filesystem;

namespace {

// A run still going after this long has hung: it is killed, and its row fails on the status.
constexpr auto kHangLimit = std::chrono::seconds(120);

// A signal sent to vorlane once its output holds a text (after the previous one's).
struct SignalAt {
  std::string text;
  int signal;
};

// One call on one file that the preloaded fault shim (tests/programs/fault_shim.cpp) makes
// fail: the nth open, read or write of the file, and times calls in a row from it, with errno
// error (its name, as EIO, or its number).
struct ShimFault {
  std::string file;  // none when empty: no shim
  std::string call;
  std::string error;
  int nth = 1;
  int times = 1;
};

// How a row's vorlane is started beyond its arguments and keys.
struct Launch {
  long file_limit = 0;                 // with file_limit set, no file grows past that many bytes
  std::vector<SignalAt> signals = {};  // sent in order as their texts appear
  bool input_open = false;             // standard input a pipe that holds the keys and stays open
  int closed_descriptor = -1;          // 0, 1 or 2: closed when vorlane starts
  ShimFault fault = {};                // a call the shim makes fail
};

// The variables that preload the fault shim set for fault (none without one).
std::map<std::string, std::string> fault_environment(const ShimFault& fault) {
  if (fault.file.empty()) return {};
  // A sanitized build's runtime wants to be the first library; the shim only wraps calls.
  const char* options = std::getenv("ASAN_OPTIONS");
  return {{"LD_PRELOAD", FAULT_SHIM},
          {"VORLANE_FAULT_FILE", fault.file},
          {"VORLANE_FAULT_CALL", fault.call},
          {"VORLANE_FAULT_ERRNO", fault.error},
          {"VORLANE_FAULT_NTH", std::to_string(fault.nth)},
          {"VORLANE_FAULT_TIMES", std::to_string(fault.times)},
          {"ASAN_OPTIONS", std::string(options ? options : "") + ":verify_asan_link_order=0"}};
}

// Preloads the fault shim into the process and what it starts, set for fault.
void preload_fault(const ShimFault& fault) {
  for (const auto& [name, value] : fault_environment(fault)) setenv(name.c_str(), value.c_str(), 1);
}

// Runs vorlane in the arena with keys as its standard input. Its standard output is a pipe, which
// no file-size limit touches. With a file limit, every file it (or the engine) writes stops
// growing at that many bytes, with EFBIG instead of SIGXFSZ: a full disk, also for root.
RunResult run_launched(const Arena& arena, const std::vector<std::string>& args,
                       const std::string& keys, const Launch& launch) {
  const std::string keys_path = arena.dir() + ".keys";
  std::ofstream(keys_path, std::ios::binary) << keys;
  int out_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    int in = launch.input_open ? in_pipe[0] : open(keys_path.c_str(), O_RDONLY);
    if (in < 0 || chdir(arena.dir().c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out_pipe[1], 1);
    for (int fd : {in, out_pipe[0], out_pipe[1], in_pipe[0], in_pipe[1]})
      if (fd > 2) close(fd);
    if (launch.closed_descriptor >= 0) close(launch.closed_descriptor);
    signal(SIGXFSZ, SIG_IGN);
    if (launch.file_limit > 0) {
      rlimit limit{static_cast<rlim_t>(launch.file_limit), static_cast<rlim_t>(launch.file_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    setenv("STANDIN_ENGINE_RECORD", arena.path("engine-runs.txt").c_str(), 1);
    preload_fault(launch.fault);
    std::vector<char*> argv{const_cast<char*>(VORLANE_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VORLANE_BIN, argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(in_pipe[0]);
  if (launch.input_open && !keys.empty() &&
      write(in_pipe[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    ADD_FAILURE() << "keys not written";
  RunResult result;
  std::size_t next_signal = 0, seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  char buffer[1 << 16];
  for (;;) {
    while (next_signal < launch.signals.size()) {
      std::size_t at = result.out.find(launch.signals[next_signal].text, seen);
      if (at == std::string::npos) break;
      seen = at + launch.signals[next_signal].text.size();
      kill(pid, launch.signals[next_signal++].signal);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{out_pipe[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(out_pipe[0]);
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  close(in_pipe[1]);
  result.status = WIFEXITED(wait_status)     ? WEXITSTATUS(wait_status)
                  : WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status)
                                             : -1;
  fs::remove(keys_path);
  return result;
}

RunResult run_limited(const Arena& arena, const std::vector<std::string>& args,
                      const std::string& keys, long file_limit = 0) {
  Launch launch;
  launch.file_limit = file_limit;
  return run_launched(arena, args, keys, launch);
}

// Every file and directory of the arena by its path inside it, directories ending in '/' and
// holding "", files holding their bytes. The stand-in engine's record of runs is left out.
std::map<std::string, std::string> snapshot(const Arena& arena) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(arena.dir())) {
    // Lexically: a link is listed under its own name, not its target's.
    std::string name = e.path().lexically_relative(arena.dir()).string();
    if (name == "engine-runs.txt") continue;
    if (e.is_directory())
      entries[name + "/"] = "";
    else
      entries[name] = arena.read(name);
  }
  return entries;
}

// Off a terminal a clear screen ends the line the output stands on, if it has not ended.
const std::string kCleared = "\n";
const std::string kColumns = "Pos                     Robot   - partite - vinte - patte -  eff.%";
const std::string kSavedLine = "\n\n I risultati sono stati salvati nel file SCORES.TXT\n";
const std::string kPrompt =
    "Ho trovato un salvataggio precedente !\n"
    "Premere N se si vuole iniziare un nuovo torneo (i vecchi dati saranno persi)\n";

std::string final_table(const std::string& rows) {
  return " Risultati finali:\n" + kColumns + rows;
}
std::string final_screen(const std::string& rows) { return final_table(rows) + kSavedLine; }

// The rows of the final table after one encounter of a.r (strength 3), b.r (2), c.r and d.r (1)
// over two matches, when a.r won both.
const std::string kWon =
    "\n 1                            a.r     2        2       0    100.00"
    "\n 2                            b.r     2        0       0      0.00"
    "\n 3                            c.r     2        0       0      0.00"
    "\n 4                            d.r     2        0       0      0.00";

// What the final results leave: the table and the report beside it.
const std::set<std::string> kResultFiles = {"scores.txt", "scores.html", "scores.csv",
                                            "scores-pairs.csv"};

const std::set<std::string> kFourFiles = {"a.r",         "b.r",       "c.r",    "d.r",
                                          "crobots.exe", "patch.dat", "rob.txt"};

std::set<std::string> plus(std::set<std::string> base, const std::set<std::string>& more) {
  base.insert(more.begin(), more.end());
  return base;
}

// The four robots above, with extra directives in a.r, and their command file.
void four_robots(const Arena& arena, const std::string& a_extra = "",
                 const std::string& options = "") {
  arena.robot("a.r", {3}, a_extra);
  arena.robot("b.r", {2});
  arena.robot("c.r", {1});
  arena.robot("d.r", {1});
  arena.write("rob.txt", command_file(2, {"a.r", "b.r", "c.r", "d.r"}, options));
}

// Names of equal length, so that every engine run writes a capture of the same size.
std::vector<std::string> numbered_robots(const Arena& arena, int count, const std::string& extra) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    names.push_back("r" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".r");
    arena.robot(names.back(), {1}, extra);
  }
  return names;
}

std::set<std::string> numbered_files(int count) {
  std::set<std::string> files = {"crobots.exe", "patch.dat", "rob.txt"};
  for (int i = 1; i <= count; ++i)
    files.insert("r" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".r");
  return files;
}

void directory_with_a_file(const Arena& arena, const std::string& name) {
  fs::create_directory(arena.path(name));
  arena.write(name + "/keep", "kept\n");
}

// About 26 kB of filler per run: two captures fit under kFullDisk, a third does not.
const std::string kFlood = "flood 500\n";
// Room for c.exe (60224 bytes) and little more.
constexpr long kFullDisk = 65536;
// The reason a file that reaches the file-size limit gives (EFBIG).
const std::string kTooLarge = "il file supera la dimensione massima concessa\n";

// Fifteen directories of 250-character names: robot files in it have names long enough for
// twenty of them to make a final table larger than kFullDisk (L=-1 gives them no encounter).
const std::string kDeep = [] {
  std::string path;
  for (int i = 0; i < 15; ++i) path += std::string(250, static_cast<char>('a' + i)) + "/";
  return path;
}();

std::vector<std::string> deep_robots() {
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back(kDeep + static_cast<char>('a' + i) + ".r");
  return names;
}

// The final table's rows of the robots without a game.
std::string deep_rows() {
  std::string rows;
  char number[8];
  for (std::size_t i = 0; i < deep_robots().size(); ++i) {
    std::snprintf(number, sizeof number, "\n%2d", static_cast<int>(i + 1));
    rows += number + deep_robots()[i] + " ";
  }
  return rows;
}

// The directories and robot files of kDeep, as a snapshot names them.
std::set<std::string> deep_entries() {
  std::set<std::string> entries;
  for (std::size_t slash = kDeep.find('/'); slash != std::string::npos;
       slash = kDeep.find('/', slash + 1))
    entries.insert(kDeep.substr(0, slash + 1));
  for (const std::string& name : deep_robots()) entries.insert(name);
  return entries;
}

// A save of five robots with one encounter (a, b, c, d) left; the damaged ones break one block.
const std::string kSaveHead = "5\n2\na.r \nb.r \nc.r \nd.r \ne.r \n";
const std::string kSaveScores = "2\n0\n0\n2\n0\n0\n2\n0\n0\n2\n0\n0\n2\n0\n0\n";
const std::string kSoundSave = kSaveHead + "1\n0\n1\n2\n3\n" + kSaveScores + "4\n";
const std::string kDamaged =
    "Il file INCONTRI.DAT e' danneggiato: impossibile riprendere il torneo\n";

// A save as VORLANE writes it: the blank after the robot count that marks its saves, its own
// lines (the log's length is the log's of five_robots_saved) and the check line, a CRC-32 of
// everything before it. scores replaces block 6, block 7 the count of encounters played.
std::string our_save(const std::string& scores = kSaveScores, const std::string& block_7 = "4") {
  const std::string body =
      "5 \n" + kSaveHead.substr(2) + "1\n0\n1\n2\n3\n" + scores + block_7 + "\nT\nS=0\nR=1\nB=33\n";
  const auto sum = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
  return body + "K=" + std::to_string(sum) + "\n";
}

// The first from of text replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

void five_robots_saved(const Arena& arena, const std::string& save) {
  four_robots(arena);
  arena.robot("e.r", {1});
  arena.write("incontri.dat", save);
  arena.write("torneo.log", "the log of an earlier tournament\n");
}

const std::set<std::string> kSavedFiles = plus(kFourFiles, {"e.r", "incontri.dat", "torneo.log"});

// The fixed texts that come before a row's own output.
enum class Before { Nothing, Title, TitleNotice, TitlePrompt, TitlePromptNotice };

struct FixedTexts {
  std::string title;   // the title screen, up to " Premi un tasto"
  std::string notice;  // the engine's notice printed before the first encounter
};

// The title screen and the engine notice of a mode, taken from a tournament of one robot, which
// has no encounter and goes straight to its final results. The title ends with the line end
// of the clear screen after its key; the notice ends without one.
const FixedTexts& fixed_texts(bool face_to_face) {
  static std::map<bool, FixedTexts> known;
  if (auto found = known.find(face_to_face); found != known.end()) return found->second;
  Arena arena;
  arena.write("rob.txt", "1\n1\nx.r\n");
  arena.robot("x.r", {1});
  RunResult run = run_limited(
      arena, face_to_face ? std::vector<std::string>{"-f"} : std::vector<std::string>{}, "x");
  const std::string end = kCleared + final_screen("\n 1                            x.r ");
  const std::string title_end = "\n\n Premi un tasto" + kCleared;
  std::size_t title_length = run.out.find(title_end) + title_end.size();
  if (run.status != 0 || title_length < title_end.size() || !run.out.ends_with(end) ||
      !run.out.substr(title_length).starts_with("CROBOTS - version 1.1, December, 1985\n"))
    throw std::runtime_error("unexpected reference run:\n" + run.out);
  FixedTexts texts{run.out.substr(0, title_length),
                   run.out.substr(title_length, run.out.size() - end.size() - title_length)};
  return known.emplace(face_to_face, texts).first->second;
}

std::string fixed_prefix(Before before, bool face_to_face) {
  const FixedTexts& texts = fixed_texts(face_to_face);
  switch (before) {
    case Before::Nothing:
      return "";
    case Before::Title:
      return texts.title;
    case Before::TitleNotice:
      return texts.title + texts.notice;
    case Before::TitlePrompt:
      return texts.title + kPrompt;
    case Before::TitlePromptNotice:
      return texts.title + kPrompt + texts.notice;
  }
  return "";
}

struct Row {
  const char* title;
  std::function<void(const Arena&)> setup;
  std::vector<std::string> args = {};
  std::string keys = "x";
  long file_limit = 0;
  int status = 255;
  Before before = Before::TitleNotice;
  std::string out = "";             // what follows the fixed texts, to the end of the output
  std::set<std::string> left = {};  // every file and directory afterwards (directories with '/')
  std::map<std::string, std::string> contents = {};  // exact bytes of files afterwards
  std::set<std::string> rewritten = {};              // files from before that may differ afterwards
  std::set<std::string> grown = {};    // files from before that must still begin as they were
  std::size_t runs = 0;                // engine runs recorded, the setup's included
  std::size_t runs_up_to = 0;          // when not 0: runs is not checked, only that no more ran
  std::vector<SignalAt> signals = {};  // signals sent as texts appear in the output
  bool input_open = false;             // the keys come from a pipe that stays open
  int closed_descriptor = -1;          // a standard descriptor closed at the start
  ShimFault fault = {};                // a call on a file that fails
};

// What an engine run that does not show its robots prints: the seats of four a.r and what
// the engine reported in each place, and where the tournament was saved.
std::string unseated_message(const std::vector<std::string>& reported) {
  std::string text =
      "\nIl motore non ha dato i risultati dei robot schierati nell'incontro.\n"
      "Robot schierati, e cio' che il motore ha riportato al loro posto:\n";
  for (std::size_t s = 0; s < reported.size(); ++s)
    text +=
        " posto " + std::to_string(s + 1) + ": a.r -> " + reported[s] + "   <-- non corrisponde\n";
  return text +
         "I nomi dei file dei robot devono avere al massimo 13 byte,\n"
         "e ogni robot deve compilare senza errori.\n"
         "Situazione prima di questo incontro salvata nel file  INCONTRI.DAT:\n"
         "corretto il robot, il torneo riprende da questo incontro.\n";
}

// The last lines of a run of four a.r that ended in its first match, after the survivors or
// after the scores.
const std::string kSurvivorLines =
    "   Survivors:\n"
    "      (1) a.r damage 13%\n"
    "      (2) a.r damage 13%\n"
    "      (3) a.r damage 13%\n"
    "      (4) a.r damage 13%\n";
const std::string kFirstScores =
    "      (3) a.r damage 13%\n"
    "      (4) a.r damage 13%\n"
    "   Cumulative score:\n"
    "      (1)           a.r: wins=0 ties=1      (2)           a.r: wins=0 ties=1\n"
    "      (3)           a.r: wins=0 ties=1      (4)           a.r: wins=0 ties=1\n";
// The save of four a.r, two matches, seed 7, before its one encounter.
const std::string kSavedBeforeTheEncounter = [] {
  std::string save = "4 \n2\na.r \na.r \na.r \na.r \n1\n0\n1\n2\n3\n";
  for (int i = 0; i < 13; ++i) save += "0\n";
  return save + "S=7\nR=158868340\nF=rob.txt\nK=1907103485\n";
}();

// The same with repeat runs (X): two one-match runs per encounter.
const std::string kSavedBeforeTheRepeatRuns = [] {
  std::string save = "4 \n2\na.r \na.r \na.r \na.r \n1\n0\n1\n2\n3\n";
  for (int i = 0; i < 13; ++i) save += "0\n";
  return save + "X\nS=7\nR=158868340\nF=rob.txt\nK=3893535481\n";
}();

// The ways a tournament with a flawed engine ends: results that show the seated robots are
// credited and the tournament ends, status 0; a capture that does not show them scores
// nothing and stops with the tournament saved before that encounter, status 255.
std::vector<Row> engine_rows() {
  const std::set<std::string> left = plus(kFourFiles, kResultFiles);
  std::vector<Row> rows;
  struct Fault {
    const char* title;
    std::string directive;
    const std::string& rows;
  } faults[] = {
      {"engine omits the final line end: read as with one", "nolf\n", kWon},
      {"engine floods 21 MB before its results", "flood 400000\n", kWon},
      {"engine exits with status 3", "exit 3\n", kWon},
      {"engine prints lines after its results, as the maintained build: read right", "maintained\n",
       kWon},
      {"engine ends its lines with CR LF, as the DOS engine: read right", "crlf\n", kWon},
      {"engine prints the DOS engine's names: read right", "dosnames\ncrlf\n", kWon},
  };
  for (const Fault& f : faults)
    rows.push_back(
        {.title = f.title,
         .setup = [directive = f.directive](const Arena& a) { four_robots(a, directive); },
         .status = 0,
         .out = kCleared + final_screen(f.rows),
         .left = left,
         .contents = {{"scores.txt", final_table(f.rows)}},
         .runs = 1});
  // Four seats of one robot make the message the same in any seat order. Two matches of four
  // equal robots: "Match 1: tie among 4 robots" twice before any result.
  struct Unseated {
    const char* title;
    std::string directive;
    std::vector<std::string> reported;
  } unseated[] = {
      {"engine prints nothing", "silent\n", {"(nulla)", "(nulla)", "(nulla)", "(nulla)"}},
      {"engine prints garbage without '='",
       "garbage\n",
       {"arena (senza vittorie e pareggi)", "cannon (senza vittorie e pareggi)",
        "scans (senza vittorie e pareggi)", "fires (senza vittorie e pareggi)"}},
  };
  // A hung engine and the child it started are killed at the limit, nothing of the encounter
  // is scored, and the tournament is saved before it.
  rows.push_back({.title = "engine hangs: stopped at the time limit of -e",
                  .setup =
                      [](const Arena& a) {
                        a.robot("a.r", {3}, "hang\n");
                        a.write("rob.txt", command_file(2, {"a.r", "a.r", "a.r", "a.r"}));
                      },
                  .args = {"-e=1"},
                  .out = kCleared +
                         "\nL'esecuzione del motore ha impiegato piu' di 1 secondo ed e' stata "
                         "fermata.\n"
                         "Robot schierati:\n"
                         " posto 1: a.r\n posto 2: a.r\n posto 3: a.r\n posto 4: a.r\n"
                         "Situazione prima di questo incontro salvata nel file  INCONTRI.DAT:\n"
                         "il torneo riprende da questo incontro (con -e=n il motore ha n secondi "
                         "per esecuzione).\n",
                  .left = {"a.r", "crobots.exe", "patch.dat", "rob.txt", "L", "incontri.dat"},
                  .runs = 1});
  for (const Unseated& u : unseated)
    rows.push_back({.title = u.title,
                    .setup =
                        [directive = u.directive](const Arena& a) {
                          a.robot("a.r", {3}, directive);
                          a.write("rob.txt", command_file(2, {"a.r", "a.r", "a.r", "a.r"}));
                        },
                    .out = kCleared + unseated_message(u.reported),
                    .left = {"a.r", "crobots.exe", "patch.dat", "rob.txt", "L", "incontri.dat"},
                    .runs = 1});
  // The maintained build's layout, lines after the results: the message shows its last entries.
  rows.push_back(
      {.title = "a robot that does not compile, lines after the results",
       .setup =
           [](const Arena& a) {
             a.robot("a.r", {3}, "maintained\n");
             a.robot("b.r", {1}, "nocompile\n");
             a.write("rob.txt", command_file(2, {"a.r", "a.r", "a.r", "b.r"}));
           },
       .args = {"-s=7"},
       .out = kCleared + "\nIl motore non ha dato i risultati dei robot schierati nell'incontro.\n"
                         "Robot schierati, e cio' che il motore ha riportato al loro posto:\n"
                         " posto 1: a.r -> a.r:\n"
                         " posto 2: a.r -> a.r:\n"
                         " posto 3: b.r -> a.r:   <-- non corrisponde\n"
                         " posto 4: a.r -> :   <-- non corrisponde\n"
                         "I nomi dei file dei robot devono avere al massimo 13 byte,\n"
                         "e ogni robot deve compilare senza errori.\n"
                         "Situazione prima di questo incontro salvata nel file  INCONTRI.DAT:\n"
                         "corretto il robot, il torneo riprende da questo incontro.\n",
       .left = {"a.r", "b.r", "crobots.exe", "patch.dat", "rob.txt", "L", "incontri.dat"},
       .runs = 1});
  // An engine that did not play all its matches: nothing of its run counts, whatever it
  // printed, and the tournament is saved as before that encounter.
  struct Broken {
    const char* title;
    std::string directive;
    std::vector<std::string> args;
    std::string what;        // the message's first line
    std::string last_lines;  // the capture's, as the message shows them
  } broken[] = {
      {"engine crashes before its results",
       "crash\n",
       {"-s=7"},
       "Il motore e' stato fermato dal segnale SIGSEGV (11) dopo 0 incontri su 2.\n",
       kSurvivorLines},
      {"engine stops after 1 of 2 matches",
       "stopafter 1\n",
       {"-s=7"},
       "Il motore si e' fermato dopo 1 incontri su 2.\n",
       kFirstScores},
      {"engine stops after 1 of 2 matches, exit status 1",
       "stopafter 1\nexit 1\n",
       {"-s=7"},
       "Il motore si e' fermato dopo 1 incontri su 2.\n"
       "Nulla di questa esecuzione e' stato contato.\n"
       "Il motore e' terminato con lo stato 1.\n",
       kFirstScores},
      {"engine killed by SIGSEGV after 1 of 2 matches",
       "killedafter 1\n",
       {"-s=7"},
       "Il motore e' stato fermato dal segnale SIGSEGV (11) dopo 1 incontri su 2.\n",
       kFirstScores},
      {"engine on a worker killed by SIGKILL after 1 of 2 matches",
       "killedafter 1 9\n",
       {"-s=7", "-w=env"},
       "Il motore e' stato fermato dal segnale SIGKILL (9) dopo 1 incontri su 2.\n",
       kFirstScores},
  };
  // Repeat runs: the first one-match run killed before it printed anything.
  rows.push_back(
      {.title = "engine killed in a repeat run before any output",
       .setup =
           [](const Arena& a) {
             a.robot("a.r", {3}, "killedafter 0\n");
             a.write("rob.txt", command_file(2, {"a.r", "a.r", "a.r", "a.r"}, "X\n"));
           },
       .args = {"-s=7"},
       .out = kCleared +
              "\nIl motore e' stato fermato dal segnale SIGSEGV (11) dopo 0 incontri "
              "su 1.\n"
              "Nulla di questa esecuzione e' stato contato.\n"
              "Robot schierati:\n posto 1: a.r\n posto 2: a.r\n posto 3: a.r\n posto 4: a.r\n"
              "Il motore non ha scritto nulla.\n"
              "Situazione prima di questo incontro salvata nel file  INCONTRI.DAT:\n"
              "il torneo riprende da questo incontro.\n",
       .left = {"a.r", "crobots.exe", "patch.dat", "rob.txt", "L", "incontri.dat"},
       .contents = {{"incontri.dat", kSavedBeforeTheRepeatRuns}},
       .runs = 1});
  for (const Broken& b : broken) {
    std::string what = b.what;
    if (what.find("Nulla") == std::string::npos)
      what += "Nulla di questa esecuzione e' stato contato.\n";
    rows.push_back(
        {.title = b.title,
         .setup =
             [directive = b.directive](const Arena& a) {
               a.robot("a.r", {3}, directive);
               a.write("rob.txt", command_file(2, {"a.r", "a.r", "a.r", "a.r"}));
             },
         .args = b.args,
         .out = kCleared + "\n" + what +
                "Robot schierati:\n posto 1: a.r\n posto 2: a.r\n posto 3: a.r\n posto 4: a.r\n"
                "Le ultime righe scritte dal motore:\n" +
                b.last_lines +
                "Situazione prima di questo incontro salvata nel file  INCONTRI.DAT:\n"
                "il torneo riprende da questo incontro.\n",
         .left = {"a.r", "crobots.exe", "patch.dat", "rob.txt", "L", "incontri.dat"},
         .contents = {{"incontri.dat", kSavedBeforeTheEncounter}},
         .runs = 1});
  }
  return rows;
}

// What a c.exe the system cannot run at all says.
const std::string kNotAProgram =
    "Il motore C.EXE (la copia di CROBOTS.EXE) non e' un programma per questa macchina:\n"
    "il sistema non lo sa eseguire (forse e' il CROBOTS.EXE per DOS).\n"
    "Un motore nativo si usa attraverso vorlane-make-launcher (vorlane-make-launcher --quiet "
    "MOTORE .)\n";

// The engine cannot be started: what stands in its way, then status 255. Four seats of one
// robot make the command line the same in any seat order.
std::vector<Row> engine_start_rows() {
  auto same_robot = [](const Arena& a) {
    a.robot("a.r", {1});
    a.write("rob.txt", command_file(2, {"a.r", "a.r", "a.r", "a.r"}));
  };
  const std::set<std::string> files = {"a.r", "crobots.exe", "patch.dat", "rob.txt"};
  return {
      {.title = "crobots.exe has the right length but is no program",
       .setup =
           [same_robot](const Arena& a) {
             same_robot(a);
             a.write("crobots.exe", std::string(60224, '\0'));
           },
       .out = kCleared + "\n" + kNotAProgram,
       .left = plus(files, {"L"})},
      {.title = "crobots.exe is no program, on workers",
       .setup =
           [same_robot](const Arena& a) {
             same_robot(a);
             a.write("crobots.exe", std::string(60224, '\0'));
           },
       .args = {"-w=env"},
       .out = kCleared +
              "Nessun lavoratore di -w e' rimasto per eseguire il motore: l'ultimo non riesce ad "
              "avviare il motore: C.EXE non e' un programma per quella macchina.\n"
              "Situazione prima di questo incontro salvata nel file  INCONTRI.DAT:\n"
              "il torneo riprende da questo incontro, con altri lavoratori o senza -w.\n",
       .left = plus(files, {"L", "incontri.dat"})},
      {.title = "the capture file L is a directory",
       .setup =
           [same_robot](const Arena& a) {
             same_robot(a);
             directory_with_a_file(a, "L");
           },
       .out = kCleared +
              "\nImpossibile avviare il motore: al posto del file L, dove il motore scrive la "
              "sua uscita, c'e' una cartella.\n",
       .left = plus(files, {"L/", "L/keep"})},
      {.title = "workers of -w that never say they are ready (a job step never made)",
       .setup = [](const Arena& a) { four_robots(a); },
       .args = {"-j=2", "-w=sleep 1000 #", "-p=1"},
       .out = kCleared +
              "Nessun lavoratore di -w e' rimasto per eseguire il motore: l'ultimo non si e' "
              "detto pronto entro 1 s.\n"
              "Situazione prima di questo incontro salvata nel file  INCONTRI.DAT:\n"
              "il torneo riprende da questo incontro, con altri lavoratori o senza -w.\n",
       .left = plus(kFourFiles, {"incontri.dat"})},
  };
}

// Files that cannot be written, by a directory in their place, a missing folder or a full disk.
// One met while an encounter is under way leaves the tournament saved as before it.
std::vector<Row> unwritable_rows() {
  const std::string saved_before =
      "Situazione prima di questo incontro salvata nel file  INCONTRI.DAT:\n"
      "il torneo riprende da questo incontro.\n";
  return {
      {.title = "c.exe is a directory",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             directory_with_a_file(a, "c.exe");
           },
       .before = Before::Nothing,
       .out = "Errore in scrittura!\nC.EXE: e' una cartella\n",
       .left = plus(kFourFiles, {"c.exe/", "c.exe/keep"})},
      {.title = "disk full for c.exe",
       .setup = [](const Arena& a) { four_robots(a); },
       .file_limit = 30000,
       .before = Before::Nothing,
       .out = "Errore in scrittura!\nC.EXE: " + kTooLarge,
       .left = kFourFiles},
      {.title = "the update file is a directory",
       .setup =
           [](const Arena& a) {
             four_robots(a, "", "M=1\nD=standings\n");
             directory_with_a_file(a, "standings");
           },
       .out = "Errore nella scrittura dei risultati\n" + saved_before,
       .left = plus(kFourFiles, {"L", "incontri.dat", "standings/", "standings/keep"}),
       .runs = 1},
      {.title = "the update file lies in a missing folder",
       .setup = [](const Arena& a) { four_robots(a, "", "D=nodir/standings.txt\nM=1\n"); },
       .out = "Errore nella scrittura dei risultati\n" + saved_before,
       .left = plus(kFourFiles, {"L", "incontri.dat"}),
       .runs = 1},
      {.title = "scores.txt is a directory",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             directory_with_a_file(a, "scores.txt");
           },
       .out = kCleared + final_table(kWon) + "Risultati non salvati!\n",
       .left = plus(kFourFiles, {"scores.txt/", "scores.txt/keep"}),
       .runs = 1},
      {.title = "scores.html is a directory: the report is not saved, the tournament ends well",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             directory_with_a_file(a, "scores.html");
           },
       .status = 0,
       .out = kCleared + final_screen(kWon) +
              "File SCORES.HTML non salvato: i risultati restano in SCORES.TXT\n",
       .left = plus(kFourFiles, {"scores.txt", "scores.csv", "scores-pairs.csv", "scores.html/",
                                 "scores.html/keep"}),
       .contents = {{"scores.txt", final_table(kWon)}},
       .runs = 1},
      {.title = "disk full for scores.txt: no cut-off table is left",
       .setup =
           [](const Arena& a) {
             a.write("rob.txt", command_file(1, deep_robots(), "L=-1\n"));
             fs::create_directories(a.path(kDeep));
             for (const std::string& name : deep_robots()) a.robot(name, {1});
           },
       .file_limit = kFullDisk,
       .out = kCleared + final_table(deep_rows()) + "Risultati non salvati!\n",
       .left = plus({"crobots.exe", "patch.dat", "rob.txt"}, deep_entries())},
      {.title = "incontri.dat is a directory: no save is offered, saving fails, play goes on",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             directory_with_a_file(a, "incontri.dat");
           },
       .keys = "xS",
       .status = 0,
       .out = kCleared + " Risultati dopo 1 incontri su 1 (100 %):\n" + kColumns + kWon +
              "Errore nel salvataggio!\nINCONTRI.DAT: e' una cartella\n" + final_screen(kWon),
       .left = plus(kFourFiles, plus(kResultFiles, {"incontri.dat/", "incontri.dat/keep"})),
       .contents = {{"scores.txt", final_table(kWon)}},
       .runs = 1},
      {.title = "disk full for the save of a resumed tournament: the old save stays whole",
       .setup =
           [](const Arena& a) {
             // 24 robots: the save of all encounters left is far larger than the limit.
             std::vector<std::string> names = numbered_robots(a, 24, kFlood);
             a.write("rob.txt", command_file(1, names, "O\nT\nD=standings.txt\n"));
             RunResult saved = run_limited(a, {}, "xS");
             if (saved.status != 0 || !a.exists("incontri.dat")) ADD_FAILURE() << saved.out;
           },
       .keys = "xyS",
       .file_limit = kFullDisk,
       .before = Before::TitlePromptNotice,
       // The save fails; the log then fills the disk at the next encounter, and the save before
       // it fails too.
       .out = "Errore nel salvataggio!\nINCONTRI.DAT: " + kTooLarge +
              "Errore nella scrittura del log\nTORNEO.LOG: " + kTooLarge +
              "Errore nel salvataggio!\nINCONTRI.DAT: " + kTooLarge,
       .left = plus(numbered_files(24),
                    {"incontri.dat", "torneo.log", "standings.txt", "L", "scores.html"}),
       .rewritten = {"standings.txt"},
       .grown = {"torneo.log"},
       .runs = 3},
      {.title = "torneo.log is a directory",
       .setup =
           [](const Arena& a) {
             four_robots(a, "", "T\n");
             directory_with_a_file(a, "torneo.log");
           },
       .before = Before::Title,
       .out = "Non riesco a creare il file di log.\nTORNEO.LOG: e' una cartella\n",
       .left = plus(kFourFiles, {"torneo.log/", "torneo.log/keep"})},
      {.title = "disk full for the log",
       .setup =
           [](const Arena& a) {
             a.write("rob.txt", command_file(1, numbered_robots(a, 6, kFlood), "T\n"));
           },
       .file_limit = kFullDisk,
       .out = "Errore nella scrittura del log\nTORNEO.LOG: " + kTooLarge + saved_before,
       .left = plus(numbered_files(6), {"L", "torneo.log", "incontri.dat"}),
       .runs = 3},
  };
}

// Save files the reader refuses: the prompt, then one message and status 255, before anything
// runs; the save and the log stay as they were.
std::vector<Row> damaged_save_rows() {
  struct Damage {
    const char* title;
    std::string save;
  } damages[] = {
      {"save: empty", ""},
      {"save: robot count not a number", "five\n" + kSoundSave.substr(2)},
      {"save: negative robot count", "-1\n" + kSoundSave.substr(2)},
      {"save: more robots than the roster holds", "300\n" + kSoundSave.substr(2)},
      {"save: ends after the names", kSaveHead},
      {"save: encounter count not a number", kSaveHead + "one\n0\n1\n2\n3\n" + kSaveScores + "4\n"},
      {"save: encounter count beyond 32 bits",
       kSaveHead + "99999999999\n0\n1\n2\n3\n" + kSaveScores + "4\n"},
      {"save: more encounters than the file holds",
       kSaveHead + "4294967295\n0\n1\n2\n3\n" + kSaveScores + "4\n"},
      {"save: seat outside the roster", kSaveHead + "1\n0\n1\n2\n5\n" + kSaveScores + "4\n"},
      {"save: negative seat", kSaveHead + "1\n0\n-1\n2\n3\n" + kSaveScores + "4\n"},
      {"save: seat not a number", kSaveHead + "1\n0\none\n2\n3\n" + kSaveScores + "4\n"},
      {"save: scoreboard cut short", kSaveHead + "1\n0\n1\n2\n3\n2\n0\n0\n"},
      {"save: scoreboard value not a number",
       kSaveHead + "1\n0\n1\n2\n3\n2\n0\n0\ntwo\n" + kSaveScores.substr(6) + "4\n"},
      {"save: block 7 minus the encounters left",
       kSaveHead + "1\n0\n1\n2\n3\n" + kSaveScores + "-1\n"},
      {"save: block 7 wrapping the encounter count",
       kSaveHead + "1\n0\n1\n2\n3\n" + kSaveScores + "4294967295\n"},
      {"save: a check line that does not match", kSoundSave + "S=0\nK=12345\n"},
      {"save: ours, cut short one byte into its log length",
       our_save().substr(0, our_save().find("B=") + 3)},
      {"save: ours, cut short before its own lines", our_save().substr(0, our_save().find("S="))},
      {"save: ours, a carriage return inside a number under its check line",
       replaced(our_save("12\n0\n0\n" + kSaveScores.substr(6)), "\n12\n", "\n1\r2\n")},
      {"save: ours, a played count of 2^32 and more under a valid check line",
       our_save(kSaveScores, "4294967300")},
  };
  std::vector<Row> rows;
  for (const Damage& d : damages)
    rows.push_back({.title = d.title,
                    .setup = [save = d.save](const Arena& a) { five_robots_saved(a, save); },
                    .keys = "xy",
                    .before = Before::TitlePrompt,
                    .out = kDamaged,
                    .left = kSavedFiles});
  rows.push_back({.title = "save: face to face, seat outside the roster",
                  .setup =
                      [](const Arena& a) {
                        five_robots_saved(a, "");
                        fs::remove(a.path("incontri.dat"));
                        a.write("f2f.dat",
                                "3\n2\na.r \nb.r \nc.r \n1\n0\n3\n2\n0\n0\n2\n0\n0\n2\n0\n0\n2\n");
                      },
                  .args = {"-f"},
                  .keys = "xy",
                  .before = Before::TitlePrompt,
                  .out = "Il file F2F.DAT e' danneggiato: impossibile riprendere il torneo\n",
                  .left = plus(kFourFiles, {"e.r", "f2f.dat", "torneo.log"})});
  rows.push_back({.title = "save: a log shorter than its save recorded",
                  .setup = [](const Arena& a) { five_robots_saved(a, kSoundSave + "T\nB=1000\n"); },
                  .keys = "xy",
                  .before = Before::TitlePrompt,
                  .out = "Il file TORNEO.LOG e' piu' corto di quanto registrato nel salvataggio "
                         "(33 byte invece di 1000): impossibile riprendere il torneo\n",
                  .left = kSavedFiles});
  rows.push_back(
      {.title = "save: a match count the engine line cannot hold",
       .setup = [](const Arena& a) { five_robots_saved(a, "5\n100" + kSoundSave.substr(3)); },
       .keys = "xy",
       .before = Before::TitlePrompt,
       .out = "Numero di incontri non valido: 100 (ammessi da 1 a 99)\n",
       .left = kSavedFiles});
  // The control: the same save undamaged resumes, runs its encounter and is gone at the end.
  const std::string resumed =
      "\n 1                            a.r     4        2       0     50.00"
      "\n 2                            b.r     4        0       0      0.00"
      "\n 3                            c.r     4        0       0      0.00"
      "\n 4                            d.r     4        0       0      0.00"
      "\n 5                            e.r     2        0       0      0.00";
  rows.push_back({.title = "save: undamaged, it resumes",
                  .setup = [](const Arena& a) { five_robots_saved(a, kSoundSave); },
                  .keys = "xy",
                  .status = 0,
                  .before = Before::TitlePromptNotice,
                  .out = kCleared + final_screen(resumed),
                  .left = plus(kFourFiles, plus(kResultFiles, {"e.r", "torneo.log"})),
                  .contents = {{"scores.txt", final_table(resumed)}},
                  .runs = 1});
  rows.push_back({.title = "save: ours, undamaged, it resumes",
                  .setup = [](const Arena& a) { five_robots_saved(a, our_save()); },
                  .keys = "xy",
                  .status = 0,
                  .before = Before::TitlePromptNotice,
                  .out = kCleared + final_screen(resumed),
                  .left = plus(kFourFiles, plus(kResultFiles, {"e.r", "torneo.log"})),
                  .contents = {{"scores.txt", final_table(resumed)}},
                  .grown = {"torneo.log"},
                  .runs = 1});
  return rows;
}

// A call on one of the files that failed, made to fail by the shim: the message says what
// failed, on which file and why, and stops with status 255, every file as it was; a save that
// cannot be read is neither offered nor replaced, and a read error is no damage. An interrupted
// or refused read or write is made again, and the tournament goes on.
std::vector<Row> failed_call_rows() {
  const std::string kept = "il torneo salvato resta com'era\n";
  std::vector<Row> rows;
  struct Refusal {
    const char* error;
    const char* reason;
  } refusals[] = {
      {"EIO", "errore di lettura o scrittura del disco"},
      {"EACCES", "permesso negato"},
      {"EMFILE", "troppi file aperti da VORLANE"},
      {"ENFILE", "troppi file aperti nel sistema"},
      {"18", "errore 18 (Invalid cross-device link)"}};  // EXDEV: one without words of ours
  for (const Refusal& r : refusals)
    rows.push_back(
        {.title = "save: cannot be opened",
         .setup = [](const Arena& a) { five_robots_saved(a, our_save()); },
         .keys = "xy",
         .before = Before::Title,
         .out = std::string("Il file INCONTRI.DAT non si puo' aprire (") + r.reason + "): " + kept,
         .left = kSavedFiles,
         .fault = {"incontri.dat", "open", r.error, 1, 1000}});
  const std::string unread =
      "Errore nella lettura del file INCONTRI.DAT (errore di lettura o scrittura del disco): " +
      kept;
  // The reader reads this save in four reads: the robot count, the header again from its start,
  // the whole for its check sum, the end. Any of them failing is a read error, the last one too,
  // after every byte was read.
  for (int nth = 1; nth <= 4; ++nth)
    rows.push_back({.title = "save: one of its reads fails",
                    .setup = [](const Arena& a) { five_robots_saved(a, our_save()); },
                    .keys = "xy",
                    .before = Before::Title,
                    .out = unread,
                    .left = kSavedFiles,
                    .fault = {"incontri.dat", "read", "EIO", nth}});
  rows.push_back({.title = "save: a read fails: no prompt, so N throws nothing away",
                  .setup = [](const Arena& a) { five_robots_saved(a, our_save()); },
                  .keys = "xN",
                  .before = Before::Title,
                  .out = unread,
                  .left = kSavedFiles,
                  .fault = {"incontri.dat", "read", "EIO", 1, 1}});
  const std::string resumed =
      "\n 1                            a.r     4        2       0     50.00"
      "\n 2                            b.r     4        0       0      0.00"
      "\n 3                            c.r     4        0       0      0.00"
      "\n 4                            d.r     4        0       0      0.00"
      "\n 5                            e.r     2        0       0      0.00";
  rows.push_back({.title = "save: an interrupted read is made again, and it resumes",
                  .setup = [](const Arena& a) { five_robots_saved(a, our_save()); },
                  .keys = "xy",
                  .status = 0,
                  .before = Before::TitlePromptNotice,
                  .out = kCleared + final_screen(resumed),
                  .left = plus(kFourFiles, plus(kResultFiles, {"e.r", "torneo.log"})),
                  .contents = {{"scores.txt", final_table(resumed)}},
                  .grown = {"torneo.log"},
                  .runs = 1,
                  .fault = {"incontri.dat", "read", "EINTR"}});
  rows.push_back({.title = "torneo.log cannot be opened on a resume: not taken for missing",
                  .setup = [](const Arena& a) { five_robots_saved(a, our_save()); },
                  .keys = "xy",
                  .before = Before::TitlePrompt,
                  .out = "Il file TORNEO.LOG non si puo' aprire (errore di lettura o scrittura del "
                         "disco): impossibile riprendere il torneo\n",
                  .left = kSavedFiles,
                  .fault = {"torneo.log", "open", "EIO", 1, 1000}});
  rows.push_back({.title = "rob.txt cannot be opened: no usage screen",
                  .setup = [](const Arena& a) { four_robots(a); },
                  .before = Before::Title,
                  .out = "Il file di comando rob.txt non si puo' aprire (permesso negato)\n",
                  .left = kFourFiles,
                  .fault = {"rob.txt", "open", "EACCES", 1, 1000}});
  rows.push_back({.title = "rob.txt: a read fails",
                  .setup = [](const Arena& a) { four_robots(a); },
                  .before = Before::Title,
                  .out = "Errore nella lettura del file di comando rob.txt (errore di lettura o "
                         "scrittura del disco)\n",
                  .left = kFourFiles,
                  .fault = {"rob.txt", "read", "EIO"}});
  rows.push_back({.title = "crobots.exe cannot be opened",
                  .setup = [](const Arena& a) { four_robots(a); },
                  .before = Before::Nothing,
                  .out = "Il file CROBOTS.EXE deve essere nella directory corrente!\n"
                         "CROBOTS.EXE: permesso negato\n",
                  .left = kFourFiles,
                  .fault = {"crobots.exe", "open", "EACCES", 1, 1000}});
  rows.push_back(
      {.title = "crobots.exe: a read fails",
       .setup = [](const Arena& a) { four_robots(a); },
       .before = Before::Nothing,
       .out = "Errore in lettura!\nCROBOTS.EXE: errore di lettura o scrittura del disco\n",
       .left = kFourFiles,
       .fault = {"crobots.exe", "read", "EIO"}});
  rows.push_back({.title = "patch.dat cannot be opened: the empty c.exe stays",
                  .setup = [](const Arena& a) { four_robots(a); },
                  .before = Before::Nothing,
                  .out = "Il file PATCH.DAT deve essere nella directory corrente!\n"
                         "PATCH.DAT: permesso negato\n",
                  .left = plus(kFourFiles, {"c.exe"}),
                  .contents = {{"c.exe", ""}},
                  .fault = {"patch.dat", "open", "EACCES", 1, 1000}});
  rows.push_back({.title = "patch.dat: a read fails, no c.exe is left",
                  .setup = [](const Arena& a) { four_robots(a); },
                  .before = Before::Nothing,
                  .out = "Errore in lettura!\nPATCH.DAT: errore di lettura o scrittura del disco\n",
                  .left = kFourFiles,
                  .fault = {"patch.dat", "read", "EIO"}});
  rows.push_back({.title = "a read-only folder: c.exe is named",
                  .setup = [](const Arena& a) { four_robots(a); },
                  .before = Before::Nothing,
                  .out = "Errore in scrittura!\nC.EXE: il disco e' in sola lettura\n",
                  .left = kFourFiles,
                  .fault = {"c.exe.tmp*", "open", "EROFS", 1, 1000}});
  rows.push_back({.title = "torneo.log: its header cannot be written",
                  .setup = [](const Arena& a) { four_robots(a, "", "T\n"); },
                  .before = Before::Title,
                  .out = "Errore nella scrittura del log\n"
                         "TORNEO.LOG: il disco e' pieno\n",
                  .left = plus(kFourFiles, {"torneo.log"}),
                  .fault = {"torneo.log", "write", "ENOSPC"}});
  for (const char* error : {"EINTR", "EAGAIN"})
    rows.push_back({.title = "torneo.log: an interrupted or refused write is made again",
                    .setup = [](const Arena& a) { four_robots(a, "", "T\n"); },
                    .status = 0,
                    .out = kCleared + final_screen(kWon),
                    .left = plus(kFourFiles, plus(kResultFiles, {"torneo.log"})),
                    .runs = 1,
                    .fault = {"torneo.log", "write", error, 1, 3}});
  return rows;
}

// Six robots of one strength over two matches, with the log: 15 runs.
void a_numbered_tournament(const Arena& arena) {
  arena.write("rob.txt", command_file(2, numbered_robots(arena, 6, ""), "T\n"));
}

// Command files that cannot make a sound tournament, and ones that make an empty one.
std::vector<Row> command_file_rows() {
  std::string garbage(
      "\x7f"
      "ELF\x02\x01\x01\x00\x00\xff\xfe\r\n\x1a\x00\x00",
      16);
  for (int b = 0; b < 256; ++b) garbage += static_cast<char>(b);
  std::vector<std::string> many;
  for (int i = 1; i <= 300; ++i) many.push_back("r" + std::to_string(i) + ".r");
  const std::string empty_final = final_table("");
  const std::string kNoMatches = "Numero di incontri non valido: 0 (ammessi da 1 a 99)\n";
  // The usage screen's clear screen between its pages ends the line of its first key prompt.
  std::string usage_screen = kUsageScreen;
  usage_screen.insert(usage_screen.find(" Premi un tasto") + 15, kCleared);
  return {
      {.title = "command file empty: no match count",
       .setup = [](const Arena& a) { a.write("rob.txt", ""); },
       .before = Before::Title,
       .out = kNoMatches,
       .left = {"crobots.exe", "patch.dat", "rob.txt"}},
      {.title = "command file of binary garbage: no number, no robots, no option",
       .setup = [garbage](const Arena& a) { a.write("rob.txt", garbage); },
       .before = Before::Title,
       .out = kNoMatches,
       .left = {"crobots.exe", "patch.dat", "rob.txt"}},
      {.title = "command file of no robots: straight to the final results",
       .setup = [](const Arena& a) { a.write("rob.txt", "0\n2\n"); },
       .status = 0,
       .out = kCleared + empty_final + kSavedLine,
       .left = plus({"crobots.exe", "patch.dat", "rob.txt"}, kResultFiles),
       .contents = {{"scores.txt", empty_final}}},
      {.title = "switch -m=0: no matches",
       .setup = [](const Arena& a) { four_robots(a); },
       .args = {"-m=0"},
       .before = Before::Title,
       .out = kNoMatches,
       .left = kFourFiles},
      {.title = "command file announces more robots than it lists",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             a.write("rob.txt", "6\n2\na.r\nb.r\nc.r\nd.r\n");
           },
       .before = Before::Title,
       .out = "Il file di comando elenca 4 robot invece di 6\n",
       .left = kFourFiles},
      {.title = "command file one name short beside the robot of -r",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             a.write("rob.txt", "4\n2\nb.r\nc.r\nd.r\n");
           },
       .args = {"-r=a.r"},
       .before = Before::Title,
       .out = "Il file di comando elenca 3 robot invece di 4\n",
       .left = kFourFiles},
      {.title = "switch -r without a name",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             a.write("rob.txt", "3\n2\nb.r\nc.r\nd.r\n");
           },
       .args = {"-r"},
       .before = Before::Title,
       .out = "Manca il nome del robot dello switch -r (scrivere -r=robot)\n",
       .left = kFourFiles},
      {.title = "a robot file is missing: nothing runs",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             fs::remove(a.path("d.r"));
           },
       .before = Before::Title,
       .out = "Questi file di robot mancano o non si possono leggere:\n  d.r\n"
              "Il torneo non e' partito e nessun file e' stato cambiato.\n",
       .left = {"a.r", "b.r", "c.r", "crobots.exe", "patch.dat", "rob.txt"}},
      {.title = "command file of 300 robots",
       .setup = [many](const Arena& a) { a.write("rob.txt", command_file(2, many)); },
       .before = Before::Title,
       .out = "Troppi robot: 300 (massimo 256)\n",
       .left = {"crobots.exe", "patch.dat", "rob.txt"}},
      {.title = "command file is a directory: the usage screen",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             fs::remove(a.path("rob.txt"));
             directory_with_a_file(a, "rob.txt");
           },
       .before = Before::Title,
       .out = usage_screen,
       .left = {"a.r", "b.r", "c.r", "d.r", "crobots.exe", "patch.dat", "c.exe", "rob.txt/",
                "rob.txt/keep"}},
  };
}

// One rank of a standings table: the robot's name (its space after it) right-aligned in 32
// columns, then its games, wins, ties and efficiency; the name alone when it played no game.
std::string rank_line(int rank, const std::string& name, int games = 0, int wins = 0,
                      int ties = 0) {
  char line[160];
  if (games == 0) {
    std::snprintf(line, sizeof line, "\n%2d%32s", rank, (name + " ").c_str());
  } else {
    const double efficiency = (wins + ties / 3.0) * 100.0 / games;
    std::snprintf(line, sizeof line, "\n%2d%32s %4d   %6d   %5d    %6.2f", rank,
                  (name + " ").c_str(), games, wins, ties, efficiency);
  }
  return line;
}

// What --help prints: the command file's options, the switches and VORLANE's own.
const std::string kHelp =
    "Uso: vorlane [switches] [file di comando]\n"
    "\n"
    "Il file di comando (rob.txt se non dato) contiene il numero dei robot, il numero di\n"
    "partite per incontro, i file dei robot (con il loro percorso) e, dopo l'ultimo, le\n"
    "opzioni, ciascuna all'inizio di una riga e senza spazi:\n"
    "\n"
    "L=n       : solo gli incontri con almeno uno dei primi n robot\n"
    "M=n       : la classifica ogni n incontri (100 se non data)\n"
    "X         : il motore avviato una volta per partita, col parametro -m1\n"
    "D=file    : la classifica nel file invece che sullo schermo\n"
    "T         : il log di ogni esecuzione del motore in torneo.log (f2f.log in Face2Face)\n"
    "O         : gli incontri nell'ordine in cui sono generati\n"
    "C=comando : un programma di analisi del log, avviato a ogni classifica (con T)\n"
    "\n"
    "Switches, con la priorita' sulle opzioni del file di comando:\n"
    "\n"
    "-f         : modalita' Face2Face, incontri di due robot\n"
    "-m=x       : x partite per incontro\n"
    "-o         : torneo ordinato, come O\n"
    "-x         : il motore avviato una volta per partita, come X\n"
    "-t         : crea il file di log, come T\n"
    "-l=x       : solo gli incontri con almeno uno dei primi x robot, come L=x\n"
    "\n"
    "Switches di VORLANE, mai salvati con il torneo:\n"
    "\n"
    "-r=robot   : robot aggiunto davanti ai robot del file di comando\n"
    "-j=n       : n esecuzioni del motore alla volta, da 1 a 256 (-j da solo: una per\n"
    "             processore)\n"
    "-s=n       : seme n (da 0 a 65535) del calendario di un nuovo torneo\n"
    "-a=n       : salvataggio automatico ogni n secondi (60 se non dato, 0: mai)\n"
    "-e=n       : n secondi al massimo per esecuzione del motore (60 se non dato, 600 per\n"
    "             il motore DOS; 0: nessun limite), poi il torneo si salva e si ferma\n"
    "-w=comando : il motore eseguito da lavoratori avviati con comando, tanti quante le\n"
    "             esecuzioni alla volta di -j (uno senza -j)\n"
    "-p=n       : con -w, n secondi concessi a ogni lavoratore per dirsi pronto (60 se non\n"
    "             dato)\n"
    "-n         : nessuna prova dei robot con il motore prima del primo incontro\n"
    "\n"
    "-h non e' uno switch: come ogni lettera sconosciuta, viene ignorato.\n"
    "--help mostra questa pagina, --version la versione; tutto il resto e' in vorlane(1).\n";

// What the command line asks before any tournament, and the switches refused before anything
// happens: nothing is touched, not even c.exe is made.
std::vector<Row> switch_rows() {
  std::vector<Row> rows = {
      {.title = "--help: the switches, status 0",
       .setup = [](const Arena& a) { four_robots(a); },
       .args = {"-j=abc", "--help", "--version"},
       .status = 0,
       .before = Before::Nothing,
       .out = kHelp,
       .left = kFourFiles},
      {.title = "--help in an empty folder",
       .setup =
           [](const Arena& a) {
             fs::remove(a.path("crobots.exe"));
             fs::remove(a.path("patch.dat"));
           },
       .args = {"--help"},
       .status = 0,
       .before = Before::Nothing,
       .out = kHelp,
       .left = {}},
      {.title = "--version: the name and version, status 0",
       .setup = [](const Arena& a) { four_robots(a); },
       .args = {"--version", "--help"},
       .status = 0,
       .before = Before::Nothing,
       .out = "VORLANE v4.6\n",
       .left = kFourFiles},
      {.title = "--version in an empty folder",
       .setup =
           [](const Arena& a) {
             fs::remove(a.path("crobots.exe"));
             fs::remove(a.path("patch.dat"));
           },
       .args = {"--version"},
       .status = 0,
       .before = Before::Nothing,
       .out = "VORLANE v4.6\n",
       .left = {}},
      {.title = "switch -r: a name with a blank the save could not hold",
       .setup = [](const Arena& a) { four_robots(a); },
       .args = {"-r=my robot.r"},
       .before = Before::Nothing,
       .out = "Il robot dello switch -r non puo' avere spazi nel nome: my robot.r\n",
       .left = kFourFiles},
      {.title = "switch -r: a name with a tab",
       .setup = [](const Arena& a) { four_robots(a); },
       .args = {"-r=a\t.r"},
       .before = Before::Nothing,
       .out = "Il robot dello switch -r non puo' avere spazi nel nome: a\t.r\n",
       .left = kFourFiles},
  };
  struct Own {
    const char* arg;
    const char* file;
  } owns[] = {{"-r=c.exe", "c.exe"},
              {"-r=./scores.txt", "scores.txt"},
              {"-r=incontri.dat", "incontri.dat"},
              {"-r=rob.txt", "rob.txt"},
              {"-R=L", "L"},
              {"-r=scores.html", "scores.html"},
              {"-r=scores.csv", "scores.csv"},
              {"-r=f2f.dat.tmp77", "f2f.dat.tmp77"}};
  for (const Own& o : owns)
    rows.push_back({.title = o.arg,
                    .setup =
                        [](const Arena& a) {
                          four_robots(a);
                          a.write("scores.txt", "the results of an earlier tournament\n");
                        },
                    .args = {o.arg},
                    .before = Before::Nothing,
                    .out = "Lo switch -r=" + std::string(o.arg + 3) + " indica il file " + o.file +
                           ", che VORLANE usa: scegliere un altro robot\n",
                    .left = plus(kFourFiles, {"scores.txt"})});
  struct Refused {
    const char* arg;
    const char* how;
  } refused[] = {
      {"-j=abc", "scrivere -j=n con n da 1 a 256"},
      {"-j=0", "scrivere -j=n con n da 1 a 256"},
      {"-j=-3", "scrivere -j=n con n da 1 a 256"},
      {"-j=", "scrivere -j=n con n da 1 a 256"},
      {"-J=4x", "scrivere -j=n con n da 1 a 256"},
      {"-j=257", "scrivere -j=n con n da 1 a 256"},
      {"-s=65536", "scrivere -s=n con n da 0 a 65535"},
      {"-s=-1", "scrivere -s=n con n da 0 a 65535"},
      {"-S=seven", "scrivere -s=n con n da 0 a 65535"},
      {"-s", "scrivere -s=n con n da 0 a 65535"},
      {"-a=-1", "scrivere -a=n con n secondi, 0 per nessun salvataggio automatico"},
      {"-A=1m", "scrivere -a=n con n secondi, 0 per nessun salvataggio automatico"},
      {"-a", "scrivere -a=n con n secondi, 0 per nessun salvataggio automatico"},
      {"-w=", "scrivere -w=comando"},
      {"-w", "scrivere -w=comando"},
      {"-p=0", "scrivere -p=n con n secondi da 1 in su"},
      {"-e=-5", "scrivere -e=n con n secondi per esecuzione del motore, 0: nessun limite"},
      {"-E=1.5", "scrivere -e=n con n secondi per esecuzione del motore, 0: nessun limite"},
      {"-e", "scrivere -e=n con n secondi per esecuzione del motore, 0: nessun limite"},
      // Typos that once ran the tournament as if unwritten, or with no matches.
      {"-j4", "scrivere -j=n con n da 1 a 256"},
      {"--j=2", "scrivere -j=2; con due trattini solo --help e --version"},
      {"--m=3", "scrivere -m=3; con due trattini solo --help e --version"},
      {"-m3", "scrivere -m=n con n partite per incontro"},
      {"-l3", "scrivere -l=n: solo gli incontri dei primi n robot"},
  };
  for (const Refused& r : refused)
    rows.push_back({.title = r.arg,
                    .setup = [](const Arena& a) { four_robots(a); },
                    .args = {"-j=2", r.arg, "-s=70000"},
                    .before = Before::Nothing,
                    .out = "Switch non valido: " + std::string(r.arg) + " (" + r.how + ")\n",
                    .left = kFourFiles});
  rows.push_back({.title = "an engine of another length: the hint for a native engine",
                  .setup =
                      [](const Arena& a) {
                        four_robots(a);
                        a.write("crobots.exe", "#!/bin/sh\nexec native-crobots \"$@\"\n");
                      },
                  .before = Before::Nothing,
                  .out = "Il file CROBOTS.EXE non e' quello originale\n"
                         "Un motore nativo si usa attraverso vorlane-make-launcher "
                         "(vorlane-make-launcher --quiet MOTORE .)\n",
                  .left = kFourFiles});
  return rows;
}

// A D= file that is one of VORLANE's own files, or that the save could not hold, is refused
// once the command file (or the save) is read, before anything is deleted or written.
std::vector<Row> update_file_rows() {
  std::vector<Row> rows;
  struct Own {
    const char* value;
    const char* file;
  } owns[] = {{"scores.txt", "scores.txt"},
              {"./scores.txt", "scores.txt"},
              {"linked-scores", "scores.txt"},
              {"rob.txt", "rob.txt"},
              {"c.r", "c.r"},
              {"torneo.log", "torneo.log"},
              {"f2f.log", "f2f.log"},
              {"incontri.dat", "incontri.dat"},
              {"f2f.dat", "f2f.dat"},
              {"c.exe", "c.exe"},
              {"L", "L"},
              {"crobots.exe", "crobots.exe"},
              {"patch.dat", "patch.dat"}};
  for (const Own& o : owns)
    rows.push_back({.title = o.value,
                    .setup =
                        [value = std::string(o.value)](const Arena& a) {
                          four_robots(a, "", "D=" + value + "\nM=1\n");
                          a.write("scores.txt", "the results of an earlier tournament\n");
                          fs::create_symlink("scores.txt", a.path("linked-scores"));
                        },
                    .before = Before::Title,
                    .out = "L'opzione D=" + std::string(o.value) + " indica il file " + o.file +
                           ", che VORLANE usa: scegliere un altro nome\n",
                    .left = plus(kFourFiles, {"scores.txt", "linked-scores"})});
  rows.push_back(
      {.title = "D= of a resumed tournament naming the command file",
       .setup = [](const Arena& a) { five_robots_saved(a, kSoundSave + "D=rob.txt\n"); },
       .keys = "xy",
       .before = Before::TitlePrompt,
       .out = "L'opzione D=rob.txt indica il file rob.txt, che VORLANE usa: scegliere un altro "
              "nome\n",
       .left = kSavedFiles});
  rows.push_back({.title = "D= holding a carriage return, which the save drops",
                  .setup = [](const Arena& a) { four_robots(a, "", "D=up\rdate.txt\n"); },
                  .before = Before::Title,
                  .out = "L'opzione D= contiene un ritorno carrello, che il salvataggio non puo' "
                         "conservare\n",
                  .left = kFourFiles});
  rows.push_back({.title = "D= naming an empty folder: not deleted at the end",
                  .setup =
                      [](const Arena& a) {
                        four_robots(a, "", "D=empty\n");
                        fs::create_directory(a.path("empty"));
                      },
                  .status = 0,
                  .out = kCleared + final_screen(kWon),
                  .left = plus(kFourFiles, {"scores.txt", "scores.csv", "scores-pairs.csv",
                                            "scores.html", "empty/"}),
                  .contents = {{"scores.txt", final_table(kWon)}},
                  .runs = 1});
  return rows;
}

// A robot of the command file (or of a save) that is one of VORLANE's own files is refused
// before anything is deleted or run: the engine would fight itself or a capture, and the
// tournament would delete the organiser's file. A robot c.exe, the user's file, is refused
// before the title, the working copy never written over it.
std::vector<Row> own_file_robot_rows() {
  std::vector<Row> rows;
  struct Own {
    const char* robot;
    const char* file;
  } owns[] = {{"c.exe", "c.exe"},
              {"L", "L"},
              {"scores.txt", "scores.txt"},
              {"scores.html", "scores.html"},
              {"scores.csv", "scores.csv"},
              {"./crobots.exe", "crobots.exe"},
              {"linked.r", "patch.dat"},
              {"incontri.dat.tmp42", "incontri.dat.tmp42"},
              {".vorlane-runs.abc123/0", ".vorlane-runs.abc123/0"}};
  for (const Own& o : owns) {
    const std::string robot = o.robot;
    std::set<std::string> left = {"a.r", "b.r", "c.r", "crobots.exe", "patch.dat", "rob.txt"};
    if (robot == "linked.r") left.insert(robot);
    if (robot.starts_with(".vorlane-runs.")) left.insert(".vorlane-runs.abc123/");
    // A name of a temporary's form is a killed run's leftover: removed at every start.
    if (robot != "./crobots.exe" && !robot.ends_with(".tmp42")) left.insert(robot);
    rows.push_back({.title = o.robot,
                    .setup =
                        [robot](const Arena& a) {
                          a.robot("a.r", {3});
                          a.robot("b.r", {2});
                          a.robot("c.r", {1});
                          if (robot == "linked.r") {
                            fs::create_symlink("patch.dat", a.path(robot));
                          } else if (robot != "./crobots.exe") {
                            if (robot.starts_with(".vorlane-runs."))
                              fs::create_directory(a.path(".vorlane-runs.abc123"));
                            a.robot(robot, {1});
                          }
                          a.write("rob.txt", command_file(2, {"a.r", "b.r", "c.r", robot}));
                        },
                    .before = robot == "c.exe" ? Before::Nothing : Before::Title,
                    .out = "Il robot " + robot + " indica il file " + o.file +
                           ", che VORLANE usa: scegliere un altro robot\n",
                    .left = left});
  }
  rows.push_back({.title = "a resumed tournament's robot that is the capture L",
                  .setup =
                      [](const Arena& a) {
                        five_robots_saved(a, "5\n2\na.r \nb.r \nc.r \nd.r \nL \n" +
                                                 kSoundSave.substr(kSaveHead.size()));
                        a.robot("L", {1});
                      },
                  .keys = "xy",
                  .before = Before::TitlePrompt,
                  .out = "Il robot L indica il file L, che VORLANE usa: scegliere un altro robot\n",
                  .left = plus(kSavedFiles, {"L"})});
  return rows;
}

// Files in the way of VORLANE's own: links, folders, and what a killed run left.
std::vector<Row> working_file_rows() {
  return {
      {.title = "c.exe is a link to crobots.exe: the engine is not touched",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             fs::create_symlink("crobots.exe", a.path("c.exe"));
           },
       .status = 0,
       .out = kCleared + final_screen(kWon),
       .left = plus(kFourFiles, {"scores.txt", "scores.csv", "scores-pairs.csv", "scores.html"}),
       .contents = {{"scores.txt", final_table(kWon)}},
       .runs = 1},
      {.title = "c.exe is a link to a file of the user: the file is not touched",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             a.write("notes.txt", "my notes\n");
             fs::create_symlink("notes.txt", a.path("c.exe"));
           },
       .status = 0,
       .out = kCleared + final_screen(kWon),
       .left = plus(kFourFiles,
                    {"scores.txt", "scores.csv", "scores-pairs.csv", "scores.html", "notes.txt"}),
       .contents = {{"scores.txt", final_table(kWon)}},
       .runs = 1},
      {.title = "patch.dat is a folder: refused like a missing patch list",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             fs::remove(a.path("patch.dat"));
             directory_with_a_file(a, "patch.dat");
           },
       .before = Before::Nothing,
       .out =
           "Il file PATCH.DAT deve essere nella directory corrente!\nPATCH.DAT: e' una cartella\n",
       .left = {"a.r", "b.r", "c.r", "d.r", "crobots.exe", "rob.txt", "c.exe", "patch.dat/",
                "patch.dat/keep"},
       .contents = {{"c.exe", ""}}},
      {.title = "the temporaries of a killed run are removed, nothing else",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             for (const char* name :
                  {"incontri.dat.tmp4242", "f2f.dat.tmp17", "c.exe.tmp99999", "scores.csv.tmp2783",
                   "scores.html.tmp8", "incontri.dat.tmpx", "notes.tmp12", "incontri.dat.tmp"})
               a.write(name, "left\n");
             directory_with_a_file(a, "c.exe.tmp5");
           },
       .status = 0,
       .out = kCleared + final_screen(kWon),
       .left = plus(kFourFiles, {"scores.txt", "scores.csv", "scores-pairs.csv", "scores.html",
                                 "incontri.dat.tmpx", "notes.tmp12", "incontri.dat.tmp",
                                 "c.exe.tmp5/", "c.exe.tmp5/keep"}),
       .contents = {{"scores.txt", final_table(kWon)}},
       .runs = 1},
  };
}

// Signals: SIGQUIT is a fatal stop at any time; a save asked by a signal that fails is asked
// once; the save file goes only once scores.txt is written.
std::vector<Row> signal_rows() {
  const std::string notice_end = "l'indirizzo e' nella documentazione del motore";
  // Five robots in generation order, each encounter taking long enough for a signal to land.
  auto five_slow = [](const Arena& a) {
    for (const char* name : {"a.r", "b.r", "c.r", "d.r", "e.r"})
      a.robot(name, {name[0] == 'a' ? 3 : name[0] == 'b' ? 2 : 1}, "sleep 500\n");
    a.write("rob.txt", command_file(2, {"a.r", "b.r", "c.r", "d.r", "e.r"}, "O\n"));
    directory_with_a_file(a, "incontri.dat");
  };
  const std::string after_one = kCleared + " Risultati dopo 1 incontri su 5 (20 %):\n" + kColumns +
                                rank_line(1, "a.r", 2, 2) + rank_line(2, "b.r", 2) +
                                rank_line(3, "c.r", 2) + rank_line(4, "d.r", 2) +
                                rank_line(5, "e.r");
  const std::string after_all = rank_line(1, "a.r", 8, 8) + rank_line(2, "b.r", 8, 2) +
                                rank_line(3, "c.r", 8) + rank_line(4, "d.r", 8) +
                                rank_line(5, "e.r", 8);
  return {
      {.title = "SIGQUIT at the title screen",
       .setup = [](const Arena& a) { four_robots(a); },
       .keys = "",
       .before = Before::Nothing,
       // No key: the screen is never cleared, so the title ends without its line end.
       .out = fixed_texts(false).title.substr(0, fixed_texts(false).title.size() - kCleared.size()),
       .left = kFourFiles,
       .signals = {{" Premi un tasto", SIGQUIT}},
       .input_open = true},
      {.title = "SIGQUIT during an engine run",
       .setup = [](const Arena& a) { four_robots(a, "sleep 5000\n"); },
       .left = plus(kFourFiles, {"L"}),
       .runs_up_to = 1,
       .signals = {{notice_end, SIGQUIT}}},
      {.title = "a signal while no worker of -w is ready: saved at once",
       .setup = [](const Arena& a) { four_robots(a); },
       .args = {"-j=2", "-w=sleep 1000 #"},
       .status = 0,
       .out = kCleared + "\n\n Situazione salvata nel file  INCONTRI.DAT\n",
       .left = plus(kFourFiles, {"incontri.dat"}),
       .signals = {{notice_end, SIGTERM}}},
      {.title = "a signal, a failed save: asked once, then the tournament goes on",
       .setup = five_slow,
       .status = 0,
       .out = after_one + "Errore nel salvataggio!\nINCONTRI.DAT: e' una cartella\n" +
              final_screen(after_all),
       .left = plus(kFourFiles, {"e.r", "scores.txt", "scores.csv", "scores-pairs.csv",
                                 "scores.html", "incontri.dat/", "incontri.dat/keep"}),
       .contents = {{"scores.txt", final_table(after_all)}},
       .runs = 5,
       .signals = {{notice_end, SIGTERM}}},
      {.title = "a second signal during the final counter: the save stays to resume",
       .setup =
           [](const Arena& a) {
             five_robots_saved(
                 a, kSoundSave + "T\nC=kill -TERM $PPID; sleep 0.2; kill -HUP $PPID; sleep 5\n");
           },
       .keys = "xy",
       .before = Before::TitlePromptNotice,
       .left = kSavedFiles,
       .grown = {"torneo.log"},
       .runs = 1},
  };
}

// out less the line naming the saved tournament before the prompt, which holds the save's
// time; the tests of the resume prompt compare it.
std::string without_saved_tournament_line(std::string out) {
  const std::size_t at = out.find("Il salvataggio e' del torneo ");
  if (at != std::string::npos) out.erase(at, out.find('\n', at) + 1 - at);
  return out;
}

void check_row(const Row& row) {
  Arena arena;
  row.setup(arena);
  const std::map<std::string, std::string> before = snapshot(arena);
  // Each row is a fault met where it stands: no trial runs before the first encounter (-n),
  // which would meet the flawed engines' faults first; the trial has tests of its own.
  std::vector<std::string> args = row.args;
  args.push_back("-n");
  RunResult run = run_launched(arena, args, row.keys,
                               {.file_limit = row.file_limit,
                                .signals = row.signals,
                                .input_open = row.input_open,
                                .closed_descriptor = row.closed_descriptor,
                                .fault = row.fault});
  const bool face_to_face = !row.args.empty() && row.args[0] == "-f";

  EXPECT_EQ(run.status, row.status) << run.out.substr(0, 4000);
  std::string expected = fixed_prefix(row.before, face_to_face) + row.out;
  run.out = without_saved_tournament_line(run.out);
  if (run.out.size() < 20000 && expected.size() < 20000)
    EXPECT_EQ(run.out, expected);
  else
    EXPECT_TRUE(run.out == expected)
        << "long output differs; it ends:\n"
        << run.out.substr(run.out.size() - std::min<std::size_t>(run.out.size(), 600));

  const std::map<std::string, std::string> after = snapshot(arena);
  std::set<std::string> names;
  for (const auto& [name, content] : after) names.insert(name);
  EXPECT_EQ(names, row.left);
  for (const auto& [name, content] : before) {
    auto now = after.find(name);
    if (now == after.end() || row.rewritten.contains(name)) continue;  // `left` judges these
    if (row.grown.contains(name))
      EXPECT_TRUE(now->second.starts_with(content)) << name << " lost its earlier content";
    else
      EXPECT_TRUE(now->second == content) << name << " changed";
  }
  // A save's clock line (when the tournament began) differs from run to run.
  for (const auto& [name, content] : row.contents)
    EXPECT_EQ(alike_part(name, arena.read(name)), alike_part(name, content)) << name;
  if (row.runs_up_to > 0)
    EXPECT_LE(arena.engine_runs().size(), row.runs_up_to);
  else
    EXPECT_EQ(arena.engine_runs().size(), row.runs);
}

void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    check_row(row);
  }
}

}  // namespace

TEST(FaultCatalogue, SwitchesRefusedOrAnsweredBeforeAnythingHappens) { check_rows(switch_rows()); }

TEST(FaultCatalogue, UpdateFileThatIsOneOfVorlanesOwn) { check_rows(update_file_rows()); }

TEST(FaultCatalogue, RobotThatIsOneOfVorlanesOwnFiles) { check_rows(own_file_robot_rows()); }

TEST(FaultCatalogue, FilesInTheWayOfTheWorkingFiles) { check_rows(working_file_rows()); }

TEST(FaultCatalogue, SignalsStopSaveOrKeepTheSave) { check_rows(signal_rows()); }

TEST(FaultCatalogue, FlawedEngineRunsStillEndTheTournament) { check_rows(engine_rows()); }

TEST(FaultCatalogue, EngineThatCannotStartStopsTheTournament) { check_rows(engine_start_rows()); }

TEST(FaultCatalogue, FilesThatCannotBeWrittenGiveOneMessage) { check_rows(unwritable_rows()); }

TEST(FaultCatalogue, DamagedSaveFilesAreRefusedAndKept) { check_rows(damaged_save_rows()); }

TEST(FaultCatalogue, FailedCallsSayWhatFailedOnWhichFileAndWhy) { check_rows(failed_call_rows()); }

// A save that a read error kept from being read is whole: the next start resumes it, to the
// end an unbroken resume reaches.
TEST(FaultCatalogue, ASaveThatCouldNotBeReadResumesAtTheNextStart) {
  Arena unbroken, broken;
  five_robots_saved(unbroken, our_save());
  five_robots_saved(broken, our_save());
  RunResult failed = run_launched(broken, {"-n"}, "xy", {.fault = {"incontri.dat", "read", "EIO"}});
  EXPECT_EQ(failed.status, 255) << failed.out;
  RunResult resumed = run_launched(broken, {"-n"}, "xy", {});
  EXPECT_EQ(resumed.status, 0) << resumed.out;
  EXPECT_EQ(run_launched(unbroken, {"-n"}, "xy", {}).status, 0);
  EXPECT_EQ(broken.read("scores.txt"), unbroken.read("scores.txt"));
  EXPECT_EQ(broken.read("torneo.log"), unbroken.read("torneo.log"));
  EXPECT_FALSE(broken.exists("incontri.dat"));
}

// The log written while its writes are interrupted (EINTR) or refused for the moment (EAGAIN),
// its header's and the runs' alike, is the very log of a tournament without them.
TEST(FaultCatalogue, InterruptedLogWritesAreMadeAgainAndTheLogIsWhole) {
  auto tournament = [](const ShimFault& fault) {
    Arena arena;
    a_numbered_tournament(arena);
    RunResult run = run_launched(arena, {"-s=11", "-n"}, "x", {.fault = fault});
    EXPECT_EQ(run.status, 0) << run.out;
    return std::make_pair(arena.read("torneo.log"), arena.read("scores.txt"));
  };
  const auto unbroken = tournament({});
  ASSERT_TRUE(unbroken.first.starts_with("Torneo gestito da VORLANE"));
  for (const char* error : {"EINTR", "EAGAIN"})
    for (int nth : {1, 2, 4}) {
      SCOPED_TRACE(std::string(error) + " at write " + std::to_string(nth));
      const auto broken = tournament({"torneo.log", "write", error, nth, 2});
      EXPECT_TRUE(broken.first == unbroken.first) << broken.first.substr(0, 400);
      EXPECT_EQ(broken.second, unbroken.second);
    }
}

// The DOSBox's private folder that cannot be made ready says why in the user's words.
TEST(FaultCatalogue, DosboxFolderThatCannotBeMadeSaysWhy) {
  Arena arena;
  std::string engine = "MZ";
  engine.resize(60224, '\0');
  four_robots(arena);
  arena.write("crobots.exe", engine);
  fs::create_directories(arena.path("bin"));
  fs::create_directories(arena.path("tmp"));
  arena.write("bin/dosbox", "#!/bin/sh\nexit 0\n");
  fs::permissions(arena.path("bin/dosbox"), fs::perms::owner_all);
  const auto before = snapshot(arena);
  std::map<std::string, std::string> env =
      fault_environment({"dosbox.conf", "open", "EROFS", 1, 1000});
  env["PATH"] = arena.path("bin");
  env["TMPDIR"] = arena.path("tmp");
  const ProgramOutcome run = run_in_folder(arena.dir(), VORLANE_BIN, {"-n"}, env, {});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out,
            "Impossibile preparare la cartella di lavoro di DOSBox: il disco e' in sola lettura\n");
  EXPECT_EQ(snapshot(arena), before);  // its private folder in tmp/ gone with c.exe
}

TEST(FaultCatalogue, CommandFilesThatMakeNoSoundTournament) { check_rows(command_file_rows()); }

// Started with a standard descriptor closed, vorlane leaves the same match log and scores as
// with all three open: no file it opens takes the closed one's place.
TEST(FaultCatalogue, ClosedStandardDescriptorsAreNotTakenByTheLog) {
  // The counter writes on both outputs, and each output shows the standings.
  const std::string options = "T\nM=1\nC=echo counter-out; echo counter-noise >&2\n";
  // One seed for all: the log holds the seats, and the runs may start in different seconds.
  Arena reference;
  four_robots(reference, "", options);
  ASSERT_EQ(run_limited(reference, {"-s=7"}, "x").status, 0);
  for (int fd : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(fd) + " closed");
    Arena arena;
    four_robots(arena, "", options);
    Launch launch;
    launch.closed_descriptor = fd;
    RunResult run = run_launched(arena, {"-s=7"}, "x", launch);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(arena.read("torneo.log"), reference.read("torneo.log"));
    EXPECT_EQ(arena.read("scores.txt"), reference.read("scores.txt"));
    EXPECT_FALSE(arena.exists("c.exe"));
  }
}

namespace {

// A vorlane started in the background with standard input an open pipe, so that it waits at
// its first key; it gets a key and is waited for when the guard goes.
class Waiting {
 public:
  Waiting(const Arena& arena, const std::string& wait_for) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(arena.dir().c_str()) != 0) _exit(127);
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      setenv("STANDIN_ENGINE_RECORD", arena.path("engine-runs.txt").c_str(), 1);
      execl(VORLANE_BIN, VORLANE_BIN, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    keys_ = in[1];
    output_ = out[0];
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    char buffer[4096];
    while (out_.find(wait_for) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      ssize_t n = read(output_, buffer, sizeof buffer);
      if (n <= 0) break;
      out_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ~Waiting() { finish(); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

  // Types a key, closes the input and waits for the end: the exit status.
  int finish() {
    if (pid_ <= 0) return status_;
    if (write(keys_, "x", 1) != 1) kill(pid_, SIGKILL);
    close(keys_);
    char buffer[4096];
    while (read(output_, buffer, sizeof buffer) > 0) {
    }
    close(output_);
    int wait_status = 0;
    waitpid(pid_, &wait_status, 0);
    pid_ = -1;
    status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return status_;
  }
  const std::string& out() const { return out_; }

 private:
  pid_t pid_ = -1;
  int keys_ = -1, output_ = -1;
  int status_ = -1;
  std::string out_;
};

}  // namespace

// A second vorlane in the same folder refuses at once and touches nothing; the first goes on.
TEST(FaultCatalogue, SecondVorlaneInTheSameFolderIsRefused) {
  Arena arena;
  four_robots(arena, "", "T\n");
  arena.write("incontri.dat.tmp1", "a temporary the second start must not remove\n");
  Waiting first(arena, " Premi un tasto");
  ASSERT_NE(first.out().find(" Premi un tasto"), std::string::npos) << first.out();
  const std::map<std::string, std::string> before = snapshot(arena);
  ASSERT_TRUE(before.contains("c.exe"));
  ASSERT_FALSE(before.contains("incontri.dat.tmp1")) << "the first start removes leftovers";
  RunResult second = run_limited(arena, {}, "x");
  EXPECT_EQ(second.status, 255);
  EXPECT_EQ(second.out, "Un altro VORLANE e' gia' in esecuzione nella directory corrente\n");
  EXPECT_TRUE(snapshot(arena) == before) << "the second start changed the folder";
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(snapshot(arena).count("scores.txt"), 1u);
  EXPECT_FALSE(arena.exists("c.exe"));
}

// An old c.exe still being run (an engine left over) does not keep the start from making its own.
TEST(FaultCatalogue, BusyOldWorkingCopyDoesNotBlockTheStart) {
  Arena arena;
  fs::copy_file("/bin/sleep", arena.path("c.exe"));
  pid_t busy = fork();
  ASSERT_GE(busy, 0);
  if (busy == 0) {
    execl(arena.path("c.exe").c_str(), "c", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the old copy is the running program.
  const std::string exe = "/proc/" + std::to_string(busy) + "/exe";
  for (int i = 0; i < 2000; ++i) {
    std::error_code ignored;
    if (fs::read_symlink(exe, ignored) == fs::path(arena.path("c.exe"))) break;
    usleep(1000);
  }
  Row row{.title = "a busy c.exe",
          .setup = [](const Arena& a) { four_robots(a); },
          .status = 0,
          .out = kCleared + final_screen(kWon),
          .left = plus(kFourFiles, {"scores.txt", "scores.csv", "scores-pairs.csv", "scores.html"}),
          .contents = {{"scores.txt", final_table(kWon)}},
          .runs = 1};
  row.setup(arena);
  RunResult run = run_limited(arena, {}, "x");
  kill(busy, SIGKILL);
  waitpid(busy, nullptr, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, fixed_prefix(Before::TitleNotice, false) + row.out);
  std::set<std::string> names;
  for (const auto& [name, content] : snapshot(arena)) names.insert(name);
  EXPECT_EQ(names, row.left);
  EXPECT_EQ(arena.read("scores.txt"), final_table(kWon));
}

// Under a terminal: SIGQUIT (Ctrl-\) is a fatal stop with the terminal given back, and a
// function key's escape sequence is one key, so that F2 (ESC O Q) neither quits nor F4 saves.
TEST(FaultCatalogue, QuitSignalAndFunctionKeysOnATerminal) {
  for (const char* when : {"at the title screen", "during an engine run"}) {
    SCOPED_TRACE(std::string("SIGQUIT ") + when);
    Arena arena;
    four_robots(arena, "sleep 5000\n");
    const bool title = when[0] == 'a';
    PtyResult run = run_vorlane_pty(
        arena, {},
        title ? std::vector<PtyStep>{{" Premi un tasto", "", SIGQUIT}}
              : std::vector<PtyStep>{
                    {" Premi un tasto", "x"},
                    {"l'indirizzo e' nella documentazione del motore", "", SIGQUIT}});
    EXPECT_EQ(run.status, 255) << run.out;
    EXPECT_TRUE(run.mode_restored);
    EXPECT_FALSE(arena.exists("c.exe"));
  }
  for (const char* key : {"\x1bOQ", "\x1bOS", "\x1b[15~", "\x1b[A"}) {
    SCOPED_TRACE(std::string("function key ") + (key + 1));
    Arena arena;
    for (const char* name : {"a.r", "b.r", "c.r", "d.r", "e.r"})
      arena.robot(name, {1}, "sleep 300\n");
    arena.write("rob.txt", command_file(1, {"a.r", "b.r", "c.r", "d.r", "e.r"}));
    PtyResult run = run_vorlane_pty(
        arena, {},
        {{" Premi un tasto", "x"}, {"l'indirizzo e' nella documentazione del motore", key}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.mode_restored);
    // One forced update for the one key, and every encounter played.
    EXPECT_EQ(arena.engine_runs().size(), 5u);
    EXPECT_FALSE(arena.exists("incontri.dat"));
    std::size_t updates = 0;
    for (std::size_t at = 0; (at = run.out.find(" Risultati dopo ", at)) != std::string::npos; ++at)
      ++updates;
    EXPECT_EQ(updates, 1u) << run.out;
  }
}

// An engine behind a wrapper script whose every run leaves a process that writes into the
// folder half a second later: nothing of a run outlives it, nor the tournament.
TEST(FaultCatalogue, NothingAnEngineRunStartedWritesAfterTheTournament) {
  Arena arena;
  four_robots(arena);
  arena.write("engine.sh", std::string("#!/bin/sh\n(sleep 0.5; echo late >>late.txt) &\n'") +
                               STANDIN_ENGINE_BIN + "' \"$@\"\n");
  fs::permissions(arena.path("engine.sh"), fs::perms::owner_all);
  const std::string make = std::string("'") + MAKE_LAUNCHER + "' --quiet '" +
                           arena.path("engine.sh") + "' '" + arena.dir() + "' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  RunResult run = run_limited(arena, {}, "x");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(arena.exists("scores.txt"));
  usleep(1000 * 1000);
  EXPECT_FALSE(arena.exists("late.txt"));
}
