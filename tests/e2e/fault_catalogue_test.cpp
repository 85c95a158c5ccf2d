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
#include "support/usage_screen.h"

namespace fs = std::filesystem;

namespace {

// A run still going after this long has hung: it is killed, and its row fails on the status.
constexpr auto kHangLimit = std::chrono::seconds(120);

// Runs vorlane in the arena with keys as its standard input. Its standard output is a pipe, which
// no file-size limit touches. With file_limit set, every file it (or the engine) writes stops
// growing at that many bytes, with EFBIG instead of SIGXFSZ: a full disk, also for root.
RunResult run_limited(const Arena& arena, const std::vector<std::string>& args,
                      const std::string& keys, long file_limit = 0) {
  const std::string keys_path = arena.dir() + ".keys";
  std::ofstream(keys_path, std::ios::binary) << keys;
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(keys_path.c_str(), O_RDONLY);
    if (in < 0 || chdir(arena.dir().c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out_pipe[1], 1);
    close(in);
    close(out_pipe[0]);
    close(out_pipe[1]);
    signal(SIGXFSZ, SIG_IGN);
    if (file_limit > 0) {
      rlimit limit{static_cast<rlim_t>(file_limit), static_cast<rlim_t>(file_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    setenv("STANDIN_ENGINE_RECORD", arena.path("engine-runs.txt").c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(VORLANE_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VORLANE_BIN, argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  char buffer[1 << 16];
  for (;;) {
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
  result.status = WIFEXITED(wait_status)     ? WEXITSTATUS(wait_status)
                  : WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status)
                                             : -1;
  fs::remove(keys_path);
  return result;
}

// Every file and directory of the arena by its path inside it, directories ending in '/' and
// holding "", files holding their bytes. The stand-in engine's record of runs is left out.
std::map<std::string, std::string> snapshot(const Arena& arena) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(arena.dir())) {
    std::string name = fs::relative(e.path(), arena.dir()).string();
    if (name == "engine-runs.txt") continue;
    if (e.is_directory())
      entries[name + "/"] = "";
    else
      entries[name] = arena.read(name);
  }
  return entries;
}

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
// over two matches, when a.r won both,
const std::string kWon =
    "\n 1                            a.r     2        2       0    100.00"
    "\n 2                            b.r     2        0       0      0.00"
    "\n 3                            c.r     2        0       0      0.00"
    "\n 4                            d.r     2        0       0      0.00";
// no result could be read (the games still count),
const std::string kNoResults =
    "\n 1                            a.r     2        0       0      0.00"
    "\n 2                            b.r     2        0       0      0.00"
    "\n 3                            c.r     2        0       0      0.00"
    "\n 4                            d.r     2        0       0      0.00";
// the capture lacked its final line end, so every number was read one token early.
const std::string kReadEarly =
    "\n 1                            a.r     2        0       2     33.33"
    "\n 2                            b.r     2        0       0      0.00"
    "\n 3                            c.r     2        0       0      0.00"
    "\n 4                            d.r     2        0       0      0.00";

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

// A save of five robots with one encounter (a, b, c, d) left; the damaged ones break one block.
const std::string kSaveHead = "5\n2\na.r \nb.r \nc.r \nd.r \ne.r \n";
const std::string kSaveScores = "2\n0\n0\n2\n0\n0\n2\n0\n0\n2\n0\n0\n2\n0\n0\n";
const std::string kSoundSave = kSaveHead + "1\n0\n1\n2\n3\n" + kSaveScores + "4\n";
const std::string kDamaged =
    "Il file INCONTRI.DAT e' danneggiato: impossibile riprendere il torneo\n";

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
// has no encounter and goes straight to its final results.
const FixedTexts& fixed_texts(bool face_to_face) {
  static std::map<bool, FixedTexts> known;
  if (auto found = known.find(face_to_face); found != known.end()) return found->second;
  Arena arena;
  arena.write("rob.txt", "1\n1\nx.r\n");
  RunResult run = run_limited(
      arena, face_to_face ? std::vector<std::string>{"-f"} : std::vector<std::string>{}, "x");
  const std::string end = final_screen("\n 1                            x.r ");
  const std::string title_end = "\n\n Premi un tasto";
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
  std::set<std::string> grown = {};  // files from before that must still begin as they were
  std::size_t runs = 0;              // engine runs recorded, the setup's included
};

// The ways a tournament with a flawed engine still ends: every game counted, whatever
// results could be read credited, status 0.
std::vector<Row> engine_rows() {
  const std::set<std::string> left = plus(kFourFiles, {"scores.txt"});
  std::vector<Row> rows;
  struct Fault {
    const char* title;
    std::string directive;
    const std::string& rows;
  } faults[] = {
      {"engine crashes before its results", "crash\n", kNoResults},
      {"engine prints nothing", "silent\n", kNoResults},
      {"engine prints garbage without '='", "garbage\n", kNoResults},
      {"engine omits the final line end", "nolf\n", kReadEarly},
      {"engine floods 21 MB before its results", "flood 400000\n", kWon},
      {"engine exits with status 3", "exit 3\n", kWon},
  };
  for (const Fault& f : faults)
    rows.push_back(
        {.title = f.title,
         .setup = [directive = f.directive](const Arena& a) { four_robots(a, directive); },
         .status = 0,
         .out = final_screen(f.rows),
         .left = left,
         .contents = {{"scores.txt", final_table(f.rows)}},
         .runs = 1});
  rows.push_back(
      {.title = "a robot file is missing",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             fs::remove(a.path("d.r"));
           },
       .status = 0,
       .out = final_screen(kWon),
       .left = plus({"a.r", "b.r", "c.r", "crobots.exe", "patch.dat", "rob.txt"}, {"scores.txt"}),
       .contents = {{"scores.txt", final_table(kWon)}},
       .runs = 1});
  return rows;
}

// The engine cannot be started: the two messages and the system's reason, then status 255.
// Four seats of one robot make the command line the same in any seat order.
std::vector<Row> engine_start_rows() {
  const std::string line =
      "\nCMDLINE=c<nul>L -l200000 -m02 a.r a.r a.r a.r \n"
      "\nErrore DOS: riga di comando troppo lunga: 38 caratteri\n"
      "Ridurre la lunghezza dei path dei robot (max CMDLINE = 123 caratteri)\n";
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
       .out = line + "Exec format error\n",
       .left = plus(files, {"L"})},
      {.title = "the capture file L is a directory",
       .setup =
           [same_robot](const Arena& a) {
             same_robot(a);
             directory_with_a_file(a, "L");
           },
       .out = line + "Is a directory\n",
       .left = plus(files, {"L/", "L/keep"})},
  };
}

// Files that cannot be written, by a directory in their place, a missing folder or a full disk.
std::vector<Row> unwritable_rows() {
  return {
      {.title = "c.exe is a directory",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             directory_with_a_file(a, "c.exe");
           },
       .before = Before::Nothing,
       .out = "Errore in scrittura!\n",
       .left = plus(kFourFiles, {"c.exe/", "c.exe/keep"})},
      {.title = "disk full for c.exe",
       .setup = [](const Arena& a) { four_robots(a); },
       .file_limit = 30000,
       .before = Before::Nothing,
       .out = "Errore in scrittura!\n",
       .left = kFourFiles},
      {.title = "the update file is a directory",
       .setup =
           [](const Arena& a) {
             four_robots(a, "", "M=1\nD=standings\n");
             directory_with_a_file(a, "standings");
           },
       .out = "Errore nella scrittura dei risultati\n",
       .left = plus(kFourFiles, {"L", "standings/", "standings/keep"}),
       .runs = 1},
      {.title = "the update file lies in a missing folder",
       .setup = [](const Arena& a) { four_robots(a, "", "D=nodir/standings.txt\nM=1\n"); },
       .out = "Errore nella scrittura dei risultati\n",
       .left = plus(kFourFiles, {"L"}),
       .runs = 1},
      {.title = "scores.txt is a directory",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             directory_with_a_file(a, "scores.txt");
           },
       .out = final_table(kWon) + "Risultati non salvati!\n",
       .left = plus(kFourFiles, {"scores.txt/", "scores.txt/keep"}),
       .runs = 1},
      {.title = "disk full for scores.txt: no cut-off table is left",
       .setup =
           [](const Arena& a) {
             a.write("rob.txt", "3\n1\n" + std::string(30000, 'x') + "\n" +
                                    std::string(30000, 'y') + "\n" + std::string(30000, 'z') +
                                    "\n");
           },
       .file_limit = kFullDisk,
       .out = final_table("\n 1" + std::string(30000, 'x') + " \n 2" + std::string(30000, 'y') +
                          " \n 3" + std::string(30000, 'z') + " ") +
              "Risultati non salvati!\n",
       .left = {"crobots.exe", "patch.dat", "rob.txt"}},
      {.title = "incontri.dat is a directory: no save is offered, saving fails, play goes on",
       .setup =
           [](const Arena& a) {
             four_robots(a);
             directory_with_a_file(a, "incontri.dat");
           },
       .keys = "xS",
       .status = 0,
       .out = " Risultati dopo 1 incontri su 1 (100 %):\n" + kColumns + kWon +
              "Errore nel salvataggio!\n" + final_screen(kWon),
       .left = plus(kFourFiles, {"scores.txt", "incontri.dat/", "incontri.dat/keep"}),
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
       // The save fails; the log then fills the disk at the next encounter.
       .out = "Errore nel salvataggio!\nErrore nella scrittura del log\n",
       .left = plus(numbered_files(24), {"incontri.dat", "torneo.log", "standings.txt", "L"}),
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
       .out = "Non riesco a creare il file di log.\n",
       .left = plus(kFourFiles, {"torneo.log/", "torneo.log/keep"})},
      {.title = "disk full for the log",
       .setup =
           [](const Arena& a) {
             a.write("rob.txt", command_file(1, numbered_robots(a, 6, kFlood), "T\n"));
           },
       .file_limit = kFullDisk,
       .out = "Errore nella scrittura del log\n",
       .left = plus(numbered_files(6), {"L", "torneo.log"}),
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
       .out = "Numero di incontri non valido: 100 (ammessi da 0 a 99)\n",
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
                  .out = final_screen(resumed),
                  .left = plus(kFourFiles, {"e.r", "torneo.log", "scores.txt"}),
                  .contents = {{"scores.txt", final_table(resumed)}},
                  .runs = 1});
  return rows;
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
  return {
      {.title = "command file empty: no robots, straight to the final results",
       .setup = [](const Arena& a) { a.write("rob.txt", ""); },
       .status = 0,
       .out = empty_final + kSavedLine,
       .left = {"crobots.exe", "patch.dat", "rob.txt", "scores.txt"},
       .contents = {{"scores.txt", empty_final}}},
      {.title = "command file of binary garbage: no number, no robots, no option",
       .setup = [garbage](const Arena& a) { a.write("rob.txt", garbage); },
       .status = 0,
       .out = empty_final + kSavedLine,
       .left = {"crobots.exe", "patch.dat", "rob.txt", "scores.txt"},
       .contents = {{"scores.txt", empty_final}}},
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
       .out = kUsageScreen,
       .left = {"a.r", "b.r", "c.r", "d.r", "crobots.exe", "patch.dat", "c.exe", "rob.txt/",
                "rob.txt/keep"}},
  };
}

void check_row(const Row& row) {
  Arena arena;
  row.setup(arena);
  const std::map<std::string, std::string> before = snapshot(arena);
  RunResult run = run_limited(arena, row.args, row.keys, row.file_limit);
  const bool face_to_face = !row.args.empty() && row.args[0] == "-f";

  EXPECT_EQ(run.status, row.status) << run.out.substr(0, 4000);
  std::string expected = fixed_prefix(row.before, face_to_face) + row.out;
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
  for (const auto& [name, content] : row.contents) EXPECT_EQ(arena.read(name), content) << name;
  EXPECT_EQ(arena.engine_runs().size(), row.runs);
}

void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    check_row(row);
  }
}

}  // namespace

TEST(FaultCatalogue, FlawedEngineRunsStillEndTheTournament) { check_rows(engine_rows()); }

TEST(FaultCatalogue, EngineThatCannotStartStopsTheTournament) { check_rows(engine_start_rows()); }

TEST(FaultCatalogue, FilesThatCannotBeWrittenGiveOneMessage) { check_rows(unwritable_rows()); }

TEST(FaultCatalogue, DamagedSaveFilesAreRefusedAndKept) { check_rows(damaged_save_rows()); }

TEST(FaultCatalogue, CommandFilesThatMakeNoSoundTournament) { check_rows(command_file_rows()); }
