// The stand-in engine and the launcher maker, run as programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What a program run left.
struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch directory for one test, removed afterwards.
class ToolsTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vorlane-tools-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary) << content;
  }
  void write_executable(const std::string& name, const std::string& content) const {
    write(name, content);
    fs::permissions(path(name), fs::perms::owner_all);
  }
  std::string read(const std::string& name) const { return slurp(path(name)); }

  // Runs program with args in the scratch directory; env adds variables; input is its stdin.
  Outcome run(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {},
              const std::string& input = "/dev/null") const {
    const std::string out_path = dir_ + ".out", err_path = dir_ + ".err";
    pid_t pid = fork();
    if (pid == 0) {
      int in = open(input.c_str(), O_RDONLY);
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || chdir(dir_.c_str()) != 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      unsetenv("STANDIN_ENGINE_RECORD");
      unsetenv("STANDIN_ENGINE_STDIN_CHECK");
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    Outcome outcome;
    if (WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) outcome.status = 128 + WTERMSIG(wait_status);
    outcome.out = slurp(out_path);
    outcome.err = slurp(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return outcome;
  }

  Outcome engine(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}) const {
    return run(STANDIN_ENGINE_BIN, args, env);
  }
  Outcome make_launcher(const std::vector<std::string>& args) const {
    return run(MAKE_LAUNCHER, args);
  }

  std::string dir_;
};

// Each robot's wins and ties by name, from the engine's result lines.
std::map<std::string, std::pair<int, int>> totals(const std::string& out) {
  std::map<std::string, std::pair<int, int>> by_name;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    char name[256];
    int seat = 0, wins = 0, ties = 0;
    if (std::sscanf(line.c_str(), "%d %255s wins=%d ties=%d", &seat, name, &wins, &ties) == 4)
      by_name[name] = {wins, ties};
  }
  return by_name;
}

// Four robots of known strengths and what three matches of them give.
const char* const kFour[][2] = {
    {"rob/a.r", "strength 3 1\n"},
    {"rob/b.r", "# a comment line\nstrength 2 2 5   # strengths per match\n"},
    {"c.r", "main() { drive(0, 100); }\n"},  // no directive: strength 1
    {"d.r", "strength 3\n"},
};
const std::string kFourResults =
    "Match 1: tie among 2 robots\n"
    "Match 2: robot 4 (d.r) won\n"
    "Match 3: robot 2 (b.r) won\n"
    "1 a.r wins=0 ties=1\n"
    "2 b.r wins=1 ties=0\n"
    "3 c.r wins=0 ties=0\n"
    "4 d.r wins=1 ties=1\n";

}  // namespace

TEST_F(ToolsTest, StandInPlaysTheStrongestRobot) {
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, std::string>> robots;  // file, content
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"four robots, three matches",
       {{"rob/a.r", kFour[0][1]},
        {"rob/b.r", kFour[1][1]},
        {"c.r", kFour[2][1]},
        {"d.r", kFour[3][1]}},
       {"-l200000", "-m03", "rob/a.r", "rob/b.r", "c.r", "d.r"},
       kFourResults},
      {"two robots, four matches, arguments in another order",
       {{"e.r", "strength 0 4\n"}, {"f.r", "\n"}},
       {"e.r", "-m0004", "f.r", "-l200000"},
       "Match 1: robot 2 (f.r) won\nMatch 2: robot 1 (e.r) won\n"
       "Match 3: robot 2 (f.r) won\nMatch 4: robot 1 (e.r) won\n"
       "1 e.r wins=2 ties=0\n2 f.r wins=2 ties=0\n"},
      {"one match by default, all tied",
       {{"g.r", "strength 2\n"}, {"h.r", "strength 2 9\n"}},
       {"-l200000", "g.r", "h.r"},
       "Match 1: tie among 2 robots\n1 g.r wins=0 ties=1\n2 h.r wins=0 ties=1\n"},
      {"a missing robot plays with strength 0",
       {{"i.r", "strength 0\n"}, {"j.r", "strength -1\n"}},
       {"-l200000", "-m01", "i.r", "rob/gone.r", "j.r", "i.r"},
       "Robot rob/gone.r not found\nMatch 1: tie among 3 robots\n"
       "1 i.r wins=0 ties=1\n2 gone.r wins=0 ties=1\n3 j.r wins=0 ties=0\n4 i.r wins=0 ties=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& [file, content] : c.robots) write(file, content);
    Outcome o = engine(c.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(ToolsTest, StandInTotalsDoNotDependOnSeatOrder) {
  for (const auto& robot : kFour) write(robot[0], robot[1]);
  struct Case {
    const char* matches;
    std::vector<int> seats;
  } cases[] = {{"-m07", {0, 1, 2, 3}}, {"-m0011", {0, 1}}, {"-m0011", {3, 0}}, {"-m05", {1, 3, 0}}};
  for (const Case& c : cases) {
    std::vector<int> seats = c.seats;
    std::sort(seats.begin(), seats.end());
    std::map<std::string, std::pair<int, int>> first;
    do {
      std::vector<std::string> args = {"-l200000", c.matches};
      std::string order;
      for (int s : seats) args.push_back(kFour[s][0]), order += std::to_string(s);
      SCOPED_TRACE(std::string(c.matches) + " seats " + order);
      Outcome o = engine(args);
      std::map<std::string, std::pair<int, int>> now = totals(o.out);
      ASSERT_EQ(now.size(), seats.size());
      if (first.empty()) first = now;
      EXPECT_EQ(now, first);
    } while (std::next_permutation(seats.begin(), seats.end()));
  }
}

TEST_F(ToolsTest, StandInActsOnFaultDirectives) {
  for (const auto& robot : kFour) write(robot[0], robot[1]);
  const std::string match_lines = kFourResults.substr(0, kFourResults.find("1 a.r"));
  const std::string filler = "The quick robot scans the arena and fires its cannon\n";
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += filler;
  struct Case {
    const char* directive;  // added to the third robot
    int status;
    std::string out;
  } cases[] = {
      {"silent\n", 0, ""},
      {"crash\n", 128 + SIGSEGV, match_lines},
      {"nolf\n", 0, kFourResults.substr(0, kFourResults.size() - 1)},
      {"flood 20000\n", 0, match_lines + flood + kFourResults.substr(match_lines.size())},
      {"sleep 20\n", 0, kFourResults},
      {"exit 3\n", 3, kFourResults},
      {"garbage\n", 0, match_lines + filler + filler + filler},
      {"exit 7\nnolf\n", 7, kFourResults.substr(0, kFourResults.size() - 1)},
      {"# crash\n", 0, kFourResults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directive);
    write("c.r", std::string(kFour[2][1]) + c.directive);
    Outcome o = engine({"-l200000", "-m03", "rob/a.r", "rob/b.r", "c.r", "d.r"});
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
    EXPECT_FALSE(fs::exists(path("core")));
  }
}

TEST_F(ToolsTest, StandInRecordsEveryRunAndWhatItsInputHeld) {
  write("a b.r", "strength 1\n");
  write("input", "x");
  const std::map<std::string, std::string> env = {{"STANDIN_ENGINE_RECORD", path("runs.txt")},
                                                  {"STANDIN_ENGINE_STDIN_CHECK", path("in.txt")}};
  EXPECT_EQ(engine({"-l200000", "-m02", "a b.r", "q'\"$x"}, env).status, 0);
  EXPECT_EQ(run(STANDIN_ENGINE_BIN, {"-m0001", "a b.r"}, env, path("input")).status, 0);
  EXPECT_EQ(engine({"x.r", "-l200000"}, {{"STANDIN_ENGINE_RECORD", path("runs.txt")}}).status, 0);
  EXPECT_EQ(read("runs.txt"), "-l200000\t-m02\ta b.r\tq'\"$x\n-m0001\ta b.r\nx.r\t-l200000\n");
  EXPECT_EQ(read("in.txt"), "eof\ndata\n");
}

TEST_F(ToolsTest, LauncherRunsTheEngineWithItsArgumentsVerbatim) {
  // The engine lies where a shell would split or expand its path if it were not quoted.
  const std::string engine_name = "eng ine's \"$HOME\" dir/show";
  write_executable(engine_name,
                   "#!/bin/sh\necho 'banner on stderr' >&2\n"
                   "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  const std::vector<std::string> args = {"-l200000", "-m01",  "a b.r", "it's",
                                         "\"q\"",    "$HOME", "*",     ""};
  const std::string shown = "[-l200000]\n[-m01]\n[a b.r]\n[it's]\n[\"q\"]\n[$HOME]\n[*]\n[]\n";
  struct Case {
    const char* option;
    std::string err;     // what the engine's standard error shows
    std::string logged;  // what the --stderr file holds after two runs
  } cases[] = {
      {"", "banner on stderr\n", ""},
      {"--quiet", "", ""},
      {"--stderr=logs/engine's err.txt", "", "banner on stderr\nbanner on stderr\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    fs::remove_all(path("arena"));
    fs::remove_all(path("logs"));
    fs::create_directory(path("arena"));
    fs::create_directory(path("logs"));
    std::vector<std::string> maker_args;
    if (*c.option) maker_args.push_back(c.option);
    maker_args.push_back(engine_name);
    maker_args.push_back("arena");
    Outcome made = make_launcher(maker_args);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_NE(made.out.find("arena/crobots.exe"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("arena/patch.dat"), std::string::npos) << made.out;

    std::string launcher = read("arena/crobots.exe");
    EXPECT_EQ(launcher.size(), 60224u);
    EXPECT_TRUE(launcher.starts_with("#!/bin/sh\n"));
    EXPECT_NE(fs::status(path("arena/crobots.exe")).permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(read("arena/patch.dat"), "60224\n");

    for (int i = 0; i < 2; ++i) {
      Outcome o = run(path("arena/crobots.exe"), args);
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.out, shown);
      EXPECT_EQ(o.err, c.err);
    }
    EXPECT_EQ(read("logs/engine's err.txt"), c.logged);
  }
}

TEST_F(ToolsTest, LauncherOfTheStandInGivesTheStandInsResults) {
  for (const auto& robot : kFour) write(robot[0], robot[1]);
  Outcome made = make_launcher({"--quiet", STANDIN_ENGINE_BIN});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, std::string("wrote ./crobots.exe: 60224 bytes, a shell script that runs ") +
                          fs::absolute(STANDIN_ENGINE_BIN).string() +
                          " (standard error 2>/dev/null)\nwrote ./patch.dat: changes nothing\n");
  Outcome o = run(path("crobots.exe"), {"-l200000", "-m03", "rob/a.r", "rob/b.r", "c.r", "d.r"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kFourResults);
}

TEST_F(ToolsTest, LauncherCopyPadsTheEngineWithZeroBytes) {
  struct Case {
    const char* title;
    std::size_t padding;  // comment bytes after the script, making its length
  } cases[] = {{"small engine", 0}, {"engine of the exact length", 60224}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string script = "#!/bin/sh\nexec printf '<%s>' \"$@\"\n";
    if (c.padding) script += "#" + std::string(c.padding - script.size() - 2, 'x') + "\n";
    write_executable("native", script);
    fs::remove(path("crobots.exe"));
    Outcome made = make_launcher({"--copy", "./native"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string copy = read("crobots.exe");
    ASSERT_EQ(copy.size(), 60224u);
    EXPECT_EQ(copy, script + std::string(60224 - script.size(), '\0'));
    EXPECT_EQ(read("patch.dat"), "60224\n");
    Outcome o = run(path("crobots.exe"), {"a b", "'"});
    EXPECT_EQ(o.out, "<a b><'>");
  }
}

TEST_F(ToolsTest, LauncherRefusesWhatItCannotMake) {
  write_executable("big", "#!/bin/sh\n#" + std::string(60224 - 12 + 1, 'x') + "\n");
  write_executable("engine", "#!/bin/sh\n");
  write("plain", "not executable\n");
  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  } cases[] = {
      {{"--copy", "./big"}, "vorlane-make-launcher: the engine is 60225 bytes long"},
      {{"missing"}, "vorlane-make-launcher: engine not found"},
      {{"./plain"}, "vorlane-make-launcher: engine is not executable"},
      {{"./engine", "no-such-dir"}, "vorlane-make-launcher: not a directory"},
      {{"--copy", "--quiet", "./engine"}, "vorlane-make-launcher: --copy starts the engine"},
      {{"--quiet", "--stderr=x", "./engine"}, "vorlane-make-launcher: usage:"},
      {{}, "vorlane-make-launcher: usage:"},
      {{"./engine", ".", "extra"}, "vorlane-make-launcher: usage:"},
      {{"--bogus", "./engine"}, "vorlane-make-launcher: usage:"},
  };
  for (const Case& c : cases) {
    std::string title;
    for (const std::string& a : c.args) title += a + " ";
    SCOPED_TRACE(title);
    Outcome made = make_launcher(c.args);
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.out, "");
    EXPECT_TRUE(made.err.starts_with(c.err_start)) << made.err;
    EXPECT_FALSE(fs::exists(path("crobots.exe")));
    EXPECT_FALSE(fs::exists(path("patch.dat")));
  }
}

TEST_F(ToolsTest, PatchListOfTheLauncherLeavesTheWorkingCopyExact) {
  // vorlane without a command file stops at the usage screen and leaves its copy in place.
  struct Case {
    const char* title;
    std::vector<std::string> maker_args;
  } cases[] = {{"script", {"--quiet", STANDIN_ENGINE_BIN}}, {"copy", {"--copy", "./native"}}};
  write_executable("native", "#!/bin/sh\nexit 0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove(path("c.exe"));
    ASSERT_EQ(make_launcher(c.maker_args).status, 0);
    Outcome o = run(VORLANE_BIN, {});
    EXPECT_EQ(o.status, 255) << o.out;
    ASSERT_TRUE(fs::exists(path("c.exe"))) << o.out;
    EXPECT_TRUE(read("c.exe") == read("crobots.exe"));
  }
}
