#pragma once
// Running the built vorlane in a scratch arena with the stand-in engine.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

/// A scratch directory with crobots.exe (a launcher of the stand-in engine) and patch.dat.
class Arena {
 public:
  Arena();
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  /// Full path of a file in the arena.
  std::string path(const std::string& name) const;
  /// Writes a file in the arena.
  void write(const std::string& name, const std::string& content) const;
  /// Reads a file of the arena whole ("" when missing).
  std::string read(const std::string& name) const;
  /// Whether the file exists.
  bool exists(const std::string& name) const;
  /// Writes a robot file for the stand-in engine: "strength" followed by the values, then extra
  /// lines.
  void robot(const std::string& name, const std::vector<int>& strengths,
             const std::string& extra = "") const;
  /// Replaces this arena's files by copies of the other's.
  void copy_from(const Arena& other) const;
  /// The tournament's engine runs recorded so far, one vector of arguments each: the trial
  /// runs before the first encounter (cycle limit -l1000) and its compile runs (-c) left out.
  std::vector<std::vector<std::string>> engine_runs() const;
  /// Every engine run recorded so far, the trial runs included.
  std::vector<std::vector<std::string>> all_engine_runs() const;

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

/// How a run of vorlane ended.
struct RunResult {
  int status = -1;    // exit status, or 128 + signal
  std::string out;    // everything it wrote on standard output
  long peak_kib = 0;  // its peak resident memory
};

/// Runs vorlane in the arena with args and the given bytes as its standard input (a file).
RunResult run_vorlane(const Arena& arena, const std::vector<std::string>& args,
                      const std::string& input = "");

/// One step under a pseudo-terminal: wait until the output holds `wait_for` (after the
/// previous step's match), pause delay_ms, then type `keys`; a signal number other than 0 is
/// sent instead, and a row count other than 0 resizes the window to that many rows instead
/// (its columns kept).
struct PtyStep {
  std::string wait_for;
  std::string keys;
  int signal = 0;
  int delay_ms = 0;
  int rows = 0;
};

/// What a run under a pseudo-terminal left.
struct PtyResult {
  int status = -1;
  std::string out;
  bool mode_restored = false;        // the terminal's mode after the exit equals the one before
  std::vector<std::size_t> step_at;  // the length of `out` when each step acted
};

/// The window of a pseudo-terminal.
struct PtyWindow {
  unsigned short rows = 25;
  unsigned short columns = 80;
};

/// Runs vorlane in the arena under a pseudo-terminal of that window, following the steps.
PtyResult run_vorlane_pty(const Arena& arena, const std::vector<std::string>& args,
                          const std::vector<PtyStep>& steps, PtyWindow window = {});

/// The names of a command file: count, matches, names one a line, then option lines.
std::string command_file(int matches, const std::vector<std::string>& names,
                         const std::string& options = "");

/// A tournament mode for the tests of runs at once: each one's switches, option lines, robots
/// and files.
struct ModeCase {
  const char* title;
  std::vector<std::string> switches;
  std::string options;
  int robots;
  const char* save_file;
  const char* log_file;
  int matches = 3;
};

/// Four robots, face to face, and repeat runs.
extern const std::vector<ModeCase> kModeCases;

/// Writes the mode's tournament: its robots (r0.r, r1.r ...) with these lines for the stand-in
/// (`seated` makes the outcome follow seat and match, so a run read under another run's seats
/// scores the wrong robots), the log, an update file every three encounters, and a counter that
/// appends the log's length and the update file to counter.txt.
void write_seated_tournament(const Arena& arena, const ModeCase& c, const std::string& robot_lines);

/// Debian's libfaketime on this machine, "" when it is not installed.
std::string installed_libfaketime();

/// How a program run by run_in_folder ended.
struct ProgramOutcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // its standard output
  std::string err;  // its standard error
};

/// Runs program with args in folder, standard input from the file input, without the variables
/// named in unset and with those of env; waits for it.
ProgramOutcome run_in_folder(const std::string& folder, const std::string& program,
                             const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env,
                             const std::vector<std::string>& unset,
                             const std::string& input = "/dev/null");
/// Whether any process still works in the arena (its working folder), zombies aside, after a
/// while for killed ones to go.
bool processes_left_in(const Arena& arena);

/// A test with an empty scratch directory of its own under /tmp, removed afterwards.
class ScratchFolderTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Full path of a file in the scratch directory.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  /// Writes a file there, making the folders on its way.
  void write(const std::string& name, const std::string& content) const;

  std::string dir_;
};

/// A report's page less what the clock puts in it (its title's date, the times of its facts):
/// what two runs of one tournament leave the same.
inline std::string without_clock(std::string html) {
  if (const std::size_t at = html.find("<title>"); at != std::string::npos)
    html.erase(at, html.find("</title>", at) - at);
  for (std::size_t at = html.find("<time"); at != std::string::npos;
       at = html.find("<time", at + 1)) {
    const std::size_t end = html.find("</time>", at);
    if (end == std::string::npos) break;
    html.erase(at, end - at);
  }
  return html;
}
