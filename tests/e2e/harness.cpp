/*
 * Runs programs end to end for the tests and collects what they print, how they exit and what they
 * leave on disk. An Arena is a temporary folder, removed on destruction, that a launcher maker
 * fills first; tests then add robot and command files to it. The runners fork, set up the child's
 * input and output and exec the binary with the arena as working directory, while the parent
 * gathers the output and the exit status. The engine's recorded runs go to engine-runs.txt inside
 * the arena, which the Arena parses back into argument lists.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// The texts the tests compare are VORLANE's Italian ones: a run takes no language from the
// user's locale, only from a test that sets one.
[[maybe_unused]] static const bool kLocaleCleared = [] {
  // This runs during static initialisation, before main, so children forked by the tests inherit
  // the cleared environment.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
  return true;
}();

Arena::Arena() {
  // mkdtemp rewrites the X characters in place, so the pattern has to be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/vorlane-e2e-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  std::string command = std::string("'") + MAKE_LAUNCHER + "' --quiet '" + STANDIN_ENGINE_BIN +
                        "' '" + dir_ + "' >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("launcher maker failed");
}

Arena::~Arena() {
  // The error_code overload keeps a failed removal from throwing, which inside a destructor would
  // terminate the test program.
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string Arena::path(const std::string& name) const { return dir_ + "/" + name; }

void Arena::write(const std::string& name, const std::string& content) const {
  std::ofstream(path(name), std::ios::binary) << content;
}

// A missing file reads as an empty string, not as an error; use exists() to tell the two apart.
std::string Arena::read(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Arena::exists(const std::string& name) const { return fs::exists(path(name)); }

// Strengths {2, 3, 2} become the first line "strength 2 3 2", and extra follows on the next line
// as given.
void Arena::robot(const std::string& name, const std::vector<int>& strengths,
                  const std::string& extra) const {
  std::string text = "strength";
  for (int s : strengths) text += " " + std::to_string(s);
  write(name, text + "\n" + extra);
}

// Files of the same name are replaced and those found only in this arena stay. Without
// overwrite_existing the copy would throw at the first name both folders hold.
void Arena::copy_from(const Arena& other) const {
  fs::copy(other.dir(), dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Leaves out the runs whose first argument is -l1000 or -c; all_engine_runs() keeps them. The
// empty() test must come first, as it guards run[0].
std::vector<std::vector<std::string>> Arena::engine_runs() const {
  std::vector<std::vector<std::string>> runs;
  for (std::vector<std::string>& run : all_engine_runs())
    if (run.empty() || (run[0] != "-l1000" && run[0] != "-c")) runs.push_back(std::move(run));
  return runs;
}

// One line of the record is one run, with tabs between arguments: "a<TAB>b" gives {"a", "b"}. The
// part after the last tab is added even when empty, so an empty line yields one empty argument.
// With no record file the result is an empty list.
std::vector<std::vector<std::string>> Arena::all_engine_runs() const {
  std::vector<std::vector<std::string>> runs;
  std::istringstream lines(read("engine-runs.txt"));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      args.push_back(line.substr(start, tab - start));
    args.push_back(line.substr(start));
    runs.push_back(args);
  }
  return runs;
}

std::string command_file(int matches, const std::vector<std::string>& names,
                         const std::string& options) {
  std::string text = std::to_string(names.size()) + "\n" + std::to_string(matches) + "\n";
  for (const std::string& name : names) text += name + "\n";
  return text + options;
}

const std::vector<ModeCase> kModeCases = {
    {"four robots", {}, "", 7, "incontri.dat", "torneo.log"},
    {"face to face", {"-f"}, "", 9, "f2f.dat", "f2f.log"},
    {"repeat runs", {}, "X\n", 6, "incontri.dat", "torneo.log"},
};

void write_seated_tournament(const Arena& arena, const ModeCase& c,
                             const std::string& robot_lines) {
  std::vector<std::string> names;
  for (int i = 0; i < c.robots; ++i) {
    names.push_back("r" + std::to_string(i) + ".r");
    // The first two strengths vary with the index, so robot 5 gets 2, 3, 2. Their pair repeats
    // only after twelve robots.
    arena.robot(names.back(), {i % 3, (i * 7) % 4, 2}, robot_lines);
  }
  arena.write("rob.txt", command_file(c.matches, names,
                                      c.options + "T\nM=3\nD=upd.txt\nC=(wc -c < " + c.log_file +
                                          "; cat upd.txt 2>/dev/null) >> counter.txt\n"));
}

// The child's side: the arena as working directory, the engine recording its runs.
[[noreturn]] static void exec_vorlane(const Arena& arena, const std::vector<std::string>& args) {
  // Failures here leave through _exit, not exit: the child is a copy of the test process and must
  // not flush its buffered streams or run its exit handlers a second time.
  if (chdir(arena.dir().c_str()) != 0) _exit(127);
  setenv("STANDIN_ENGINE_RECORD", arena.path("engine-runs.txt").c_str(), 1);
  // The pointers refer to strings owned by args, which stay alive until execv replaces the
  // process. execv needs the closing null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(VORLANE_BIN));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(VORLANE_BIN, argv.data());
  _exit(127);
}

// Follows the shell's convention: a child killed by signal 9 gives 137, apart from ordinary exit
// codes below 128.
static int exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

RunResult run_vorlane(const Arena& arena, const std::vector<std::string>& args,
                      const std::string& input) {
  // Input and output files lie beside the arena, not in it, so they never show up among the files
  // a test inspects: for /tmp/x they are /tmp/x.in and /tmp/x.out. Output goes to a regular file,
  // so the child cannot block on a full pipe while the parent waits.
  std::string in_path = arena.dir() + "/../" + fs::path(arena.dir()).filename().string() + ".in";
  std::string out_path = in_path.substr(0, in_path.size() - 3) + ".out";
  std::ofstream(in_path, std::ios::binary) << input;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    exec_vorlane(arena, args);
  }
  int wait_status = 0;
  rusage usage{};
  // wait4 stands in for waitpid because it also returns the child's resource usage; Linux gives
  // ru_maxrss in KiB.
  wait4(pid, &wait_status, 0, &usage);
  RunResult result;
  result.status = exit_status(wait_status);
  result.peak_kib = usage.ru_maxrss;
  std::ifstream out(out_path, std::ios::binary);
  std::ostringstream text;
  text << out.rdbuf();
  result.out = text.str();
  fs::remove(in_path);
  fs::remove(out_path);
  return result;
}

// Reads what the pseudo-terminal has for up to timeout_ms; false when the child's side closed.
static bool pump(int master, std::string& out, int timeout_ms) {
  pollfd p{master, POLLIN, 0};
  // A timeout counts as still open, so callers can keep polling. Once the other side is closed,
  // Linux fails the read on the master, and that gives false below.
  if (poll(&p, 1, timeout_ms) <= 0) return true;
  char buffer[4096];
  ssize_t n = read(master, buffer, sizeof buffer);
  if (n <= 0) return false;
  out.append(buffer, static_cast<std::size_t>(n));
  return true;
}

PtyResult run_vorlane_pty(const Arena& arena, const std::vector<std::string>& args,
                          const std::vector<PtyStep>& steps, PtyWindow window) {
  // The mode a fresh pseudo-terminal starts in is the one vorlane must leave behind.
  termios before{};
  // This first terminal exists only to read the default mode. Handing that mode to forkpty makes
  // the starting state known exactly, so the comparison at the end has a fixed reference.
  int probe_master = -1, probe_slave = -1;
  if (openpty(&probe_master, &probe_slave, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  tcgetattr(probe_slave, &before);
  close(probe_slave);
  close(probe_master);

  int master = -1;
  winsize size{window.rows, window.columns, 0, 0};
  pid_t pid = forkpty(&master, nullptr, &before, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) exec_vorlane(arena, args);
  PtyResult result;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  // Search position: text matched by one step is not matched again by the next. If "> " is found
  // at offset 3, the next search starts at 5, so a second "> " has to be printed anew.
  std::size_t seen = 0;
  bool open = true;
  for (const PtyStep& step : steps) {
    while (open && Clock::now() < deadline) {
      std::size_t at = result.out.find(step.wait_for, seen);
      if (at != std::string::npos) {
        seen = at + step.wait_for.size();
        break;
      }
      open = pump(master, result.out, 50);
    }
    // Output is still drained during the delay, since a child whose terminal buffer fills up would
    // block.
    for (int waited = 0; open && waited < step.delay_ms; waited += 10)
      open = pump(master, result.out, 10);
    // Records how much output had arrived before the step acts, so a test can separate what came
    // before from what came after.
    result.step_at.push_back(result.out.size());
    // A step does one thing: a signal takes precedence over a resize, and a resize over keys.
    if (step.signal) {
      kill(pid, step.signal);
    } else if (step.rows) {
      size.ws_row = static_cast<unsigned short>(step.rows);
      ioctl(master, TIOCSWINSZ, &size);  // the kernel tells the foreground group by SIGWINCH
    } else if (!step.keys.empty() && write(master, step.keys.data(), step.keys.size()) < 0) {
      break;
    }
  }
  int wait_status = 0;
  // Waiting without blocking lets the loop go on reading, as a child stuck writing to a full
  // terminal would never exit. Once the terminal is closed pump() returns at once, so the sleep
  // keeps the loop from spinning.
  while (Clock::now() < deadline) {
    if (waitpid(pid, &wait_status, WNOHANG) == pid) break;
    if (open)
      open = pump(master, result.out, 50);
    else
      usleep(10000);
  }
  if (Clock::now() >= deadline) {
    // The blocking wait after the kill reaps the child, whose status then reads as 128 + 9 = 137.
    kill(pid, SIGKILL);
    waitpid(pid, &wait_status, 0);
  }
  // The child may have written just before it exited. As pump() also returns true when nothing is
  // waiting, the separate poll is what ends this loop.
  while (open && pump(master, result.out, 0)) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
  }
  termios after{};
  // On Linux the master reports the mode of the terminal side, so it can be read after the child
  // is gone, but only before master is closed.
  tcgetattr(master, &after);
  result.mode_restored = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag &&
                         before.c_oflag == after.c_oflag && before.c_cc[VMIN] == after.c_cc[VMIN] &&
                         before.c_cc[VTIME] == after.c_cc[VTIME];
  result.status = exit_status(wait_status);
  close(master);
  return result;
}

// Folders directly under /usr/lib are put in front, so a copy in an architecture's own folder wins
// over the two fixed places. An empty string means none was found.
std::string installed_libfaketime() {
  namespace fs = std::filesystem;
  std::vector<fs::path> places = {"/usr/lib/faketime", "/usr/local/lib/faketime"};
  std::error_code ignored;
  for (const fs::directory_entry& dir : fs::directory_iterator("/usr/lib", ignored))
    places.insert(places.begin(), dir.path() / "faketime");
  for (const fs::path& place : places)
    if (fs::is_regular_file(place / "libfaketime.so.1", ignored))
      return (place / "libfaketime.so.1").string();
  return "";
}

ProgramOutcome run_in_folder(const std::string& folder, const std::string& program,
                             const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env,
                             const std::vector<std::string>& unset, const std::string& input) {
  const std::string out_path = folder + ".out", err_path = folder + ".err";
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(input.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The files are opened before chdir, so relative paths to them still count from the caller's
    // folder. A relative program path, by contrast, is resolved inside the new folder.
    if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Removal comes before setting, so a name present in both lists ends up set.
    for (const std::string& name : unset) unsetenv(name.c_str());
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  ProgramOutcome outcome;
  if (WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) outcome.status = 128 + WTERMSIG(wait_status);
  std::ifstream out_file(out_path, std::ios::binary), err_file(err_path, std::ios::binary);
  std::ostringstream out_text, err_text;
  out_text << out_file.rdbuf();
  err_text << err_file.rdbuf();
  outcome.out = out_text.str();
  outcome.err = err_text.str();
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return outcome;
}

void ScratchFolderTest::SetUp() {
  char pattern[] = "/tmp/vorlane-e2e-XXXXXX";
  // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without its
  // folder.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
}

void ScratchFolderTest::TearDown() { fs::remove_all(dir_); }

void ScratchFolderTest::write(const std::string& name, const std::string& content) const {
  // Parent folders are created first, so a name such as "a/b.txt" works without further
  // preparation.
  fs::create_directories(fs::path(path(name)).parent_path());
  std::ofstream(path(name), std::ios::binary) << content;
}

// Finds processes by their working directory, which must be the arena folder itself, and gives
// them about three seconds or more (3000 scans, 1 ms apart) to go away. True means one was still
// alive at the last scan.
bool processes_left_in(const Arena& arena) {
  for (int tries = 0; tries < 3000; ++tries) {
    bool any = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::error_code error;
      // Entries of /proc that are not processes, and processes that have just ended, give an empty
      // path here and are passed over.
      if (fs::read_symlink(entry.path() / "cwd", error) != arena.dir()) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string pid, comm, state;
      // A zombie has already finished and merely waits to be reaped, so it does not count as left
      // over.
      any = any || ((stat >> pid >> comm >> state) && state != "Z");
    }
    if (!any) return false;
    usleep(1000);
  }
  return true;
}
