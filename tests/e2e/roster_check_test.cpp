// Robot files that are missing or unreadable stop a tournament before anything runs, whether it
// is new or resumed, and leave every file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string kHead = "Questi file di robot mancano o non si possono leggere:\n";
const std::string kTail = "Il torneo non e' partito e nessun file e' stato cambiato.\n";

// Every file of the arena by its path inside it, with its bytes; directories end in '/'. The
// stand-in engine's record of runs is left out.
std::map<std::string, std::string> snapshot(const Arena& arena) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(arena.dir())) {
    std::string name = fs::relative(e.path(), arena.dir()).string();
    if (name == "engine-runs.txt") continue;
    if (e.is_symlink())
      entries[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      entries[name + "/"] = "";
    else
      entries[name] = arena.read(name);
  }
  return entries;
}

const std::vector<std::string> kNames = {"a.r", "b.r", "rob/c.r", "d.r", "e.r"};

// Five robots, one of them in a folder, with the leftovers of an earlier tournament beside them.
void lay_out(const Arena& arena, const std::string& options = "T\nD=standings.txt\n") {
  fs::create_directory(arena.path("rob"));
  int strength = 0;
  for (const std::string& name : kNames) arena.robot(name, {strength++ % 3, 2});
  arena.write("rob.txt", command_file(2, kNames, options));
  arena.write("scores.txt", "the results of an earlier tournament\n");
  arena.write("torneo.log", "the log of an earlier tournament\n");
  arena.write("f2f.log", "the log of an earlier face-to-face tournament\n");
  arena.write("standings.txt", "earlier standings\n");
}

}  // namespace

TEST(RosterCheck, NewTournamentWithAnUnreadableRobotFileRunsNothing) {
  struct Case {
    const char* title;
    std::function<void(const Arena&)> spoil;
    std::vector<std::string> args;
    std::string listed;  // the message's list
  } cases[] = {
      {"a robot file removed", [](const Arena& a) { fs::remove(a.path("b.r")); }, {}, "  b.r\n"},
      {"face to face, a robot file removed",
       [](const Arena& a) { fs::remove(a.path("b.r")); },
       {"-f"},
       "  b.r\n"},
      {"a folder in place of a robot file, and a link to nothing",
       [](const Arena& a) {
         fs::remove(a.path("rob/c.r"));
         fs::create_directory(a.path("rob/c.r"));
         fs::remove(a.path("e.r"));
         fs::create_symlink("nowhere.r", a.path("e.r"));
       },
       {},
       "  rob/c.r\n  e.r\n"},
      {"the robot of -r missing, face to face",
       [](const Arena&) {},
       {"-F", "-r=rob/gone.r"},
       "  rob/gone.r\n"},
      {"every robot missing, repeat runs",
       [](const Arena& a) {
         for (const std::string& name : kNames) fs::remove(a.path(name));
         a.write("rob.txt", command_file(2, kNames, "X\nT\n"));
       },
       {},
       "  a.r\n  b.r\n  rob/c.r\n  d.r\n  e.r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena arena;
    lay_out(arena);
    c.spoil(arena);
    const std::map<std::string, std::string> before = snapshot(arena);
    RunResult run = run_vorlane(arena, c.args, "x");
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(run.out.ends_with("Premi un tasto\n" + kHead + c.listed + kTail)) << run.out;
    EXPECT_EQ(snapshot(arena), before);
    EXPECT_TRUE(arena.engine_runs().empty());
  }
}

TEST(RosterCheck, ResumeWithAnUnreadableRobotFileRunsNothingAndResumesOnceItIsBack) {
  struct Case {
    const char* title;
    std::vector<std::string> args;
    std::string options;
    const char* save_file;
  } cases[] = {
      {"four robots", {}, "T\nM=1\n", "incontri.dat"},
      {"face to face, repeat runs", {"-f"}, "T\nX\nD=standings.txt\n", "f2f.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena unbroken;
    lay_out(unbroken, c.options);
    ASSERT_EQ(run_vorlane(unbroken, c.args).status, 0);

    Arena arena;
    lay_out(arena, c.options);
    // Title key, then S at the first key check: saved after the first encounter.
    ASSERT_EQ(run_vorlane(arena, c.args, "xS").status, 0);
    ASSERT_TRUE(arena.exists(c.save_file));
    const std::size_t runs = arena.engine_runs().size();
    const std::string robot = arena.read("rob/c.r");
    fs::remove(arena.path("rob/c.r"));
    fs::remove(arena.path("rob.txt"));  // the save alone names the robots now
    const std::map<std::string, std::string> before = snapshot(arena);

    // Title key, then any key but N at the resume prompt.
    RunResult refused = run_vorlane(arena, c.args, "xy");
    EXPECT_EQ(refused.status, 255);
    EXPECT_TRUE(refused.out.ends_with(kHead + "  rob/c.r\n" + kTail)) << refused.out;
    EXPECT_EQ(snapshot(arena), before);
    EXPECT_EQ(arena.engine_runs().size(), runs);

    // With the robot back, the tournament goes on where it was saved and ends as if unbroken.
    arena.write("rob/c.r", robot);
    RunResult resumed = run_vorlane(arena, c.args, "xy");
    EXPECT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_FALSE(arena.exists(c.save_file));
    EXPECT_EQ(arena.read("scores.txt"), unbroken.read("scores.txt"));
    EXPECT_EQ(arena.engine_runs().size(), unbroken.engine_runs().size());
  }
}

TEST(RosterCheck, NamesTheEngineWouldOverrunAreRefusedBeforeAnythingRuns) {
  const std::string head =
      "Questi robot hanno un nome troppo lungo per il motore: al massimo 13 byte,\n"
      "contando la / davanti al nome di un robot in una cartella (una lettera accentata ne "
      "occupa 2):\n";
  struct Case {
    const char* title;
    std::vector<std::string> names;  // the command file's robots
    std::vector<std::string> args;
    std::string listed;  // the message's list; empty when the tournament runs
  } cases[] = {
      {"14 characters", {"a.r", "abcdefghijkl.r", "b.r", "c.r"}, {}, "  abcdefghijkl.r\n"},
      {"13 characters, and 12 in a folder: it runs",
       {"abcdefghijk.r", "rob/abcdefghij.r", "b.r", "c.r"},
       {},
       ""},
      {"13 characters in a folder: 14 printed with the '/'",
       {"a.r", "rob/abcdefghijk.r", "b.r", "c.r"},
       {},
       "  rob/abcdefghijk.r\n"},
      {"face to face, in a folder, named twice",
       {"a.r", "rob/a-robot-of-twenty.r", "b.r", "rob/a-robot-of-twenty.r", "fourteen-cha.r"},
       {"-f"},
       "  rob/a-robot-of-twenty.r\n  fourteen-cha.r\n"},
      {"12 characters in 16 bytes: the engine counts bytes",
       {"a.r",
        "\xc3\xa0\xc3\xa8\xc3\xac\xc3\xb2"
        "abcdef.r",
        "b.r", "c.r"},
       {},
       "  \xc3\xa0\xc3\xa8\xc3\xac\xc3\xb2"
       "abcdef.r\n"},
      {"the robot of -r",
       {"a.r", "b.r", "c.r"},
       {"-r=rob/fourteen-char.r"},
       "  rob/fourteen-char.r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena arena;
    fs::create_directory(arena.path("rob"));
    for (const std::string& name : c.names) arena.robot(name, {1});
    arena.robot("rob/fourteen-char.r", {1});
    arena.write("rob.txt", command_file(1, c.names, ""));
    arena.write("scores.txt", "the results of an earlier tournament\n");
    const std::map<std::string, std::string> before = snapshot(arena);
    RunResult run = run_vorlane(arena, c.args, "x");
    if (c.listed.empty()) {
      EXPECT_EQ(run.status, 0) << run.out;
      continue;
    }
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(run.out.ends_with("Premi un tasto\n" + head + c.listed + kTail)) << run.out;
    EXPECT_EQ(snapshot(arena), before);
    EXPECT_TRUE(arena.engine_runs().empty());
  }
}

TEST(RosterCheck, AResumedSaveWithANameTheEngineWouldOverrunRunsNothing) {
  Arena arena;
  for (const char* name : {"a.r", "b.r", "c.r", "a-long-name-1.r"}) arena.robot(name, {1});
  // A save of an earlier version, which took the name.
  std::string save = "4\n1\na.r \nb.r \nc.r \na-long-name-1.r \n1\n0\n1\n2\n3\n";
  for (int i = 0; i < 13; ++i) save += "0\n";
  arena.write("incontri.dat", save);
  const std::map<std::string, std::string> before = snapshot(arena);
  RunResult run = run_vorlane(arena, {}, "xy");
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.out.ends_with(
      "Questi robot hanno un nome troppo lungo per il motore: al massimo 13 byte,\n"
      "contando la / davanti al nome di un robot in una cartella (una lettera accentata ne "
      "occupa 2):\n  a-long-name-1.r\n" +
      kTail))
      << run.out;
  EXPECT_EQ(snapshot(arena), before);
  EXPECT_TRUE(arena.engine_runs().empty());
}
