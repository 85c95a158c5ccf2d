// The encounter loop as a user meets it: names, line limits, keys, signals.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "e2e/harness.h"
#include "support/save_text.h"

namespace {

std::vector<std::string> robots(const Arena& arena, const std::vector<std::string>& names,
                                const std::string& extra = "") {
  int strength = 1;
  for (const std::string& name : names) {
    std::filesystem::create_directories(std::filesystem::path(arena.path(name)).parent_path());
    arena.robot(name, {strength++}, extra);
  }
  return names;
}

}  // namespace

TEST(EncounterLoop, NamesReachTheEngineVerbatimAndNoShellSeesThem) {
  Arena arena;
  // The engine prints each name from its last '/' on: the tricks sit in the folders.
  auto names = robots(
      arena, {"$(touch${IFS}pwned)/a.r", "a;touch>semi/b.r", "`touch${IFS}tick`/c.r", "'q\"/d.r"});
  arena.write("rob.txt", command_file(2, names));
  RunResult run = run_vorlane(arena, {});
  ASSERT_EQ(run.status, 0) << run.out;
  for (const char* never : {"pwned", "semi.r", "tick"}) EXPECT_FALSE(arena.exists(never)) << never;
  auto runs = arena.engine_runs();
  ASSERT_EQ(runs.size(), 1u);
  std::multiset<std::string> seated(runs[0].begin() + 2, runs[0].end());
  EXPECT_EQ(seated, std::multiset<std::string>(names.begin(), names.end()));
}

TEST(EncounterLoop, CommandLineLimitIs123Characters) {
  struct Case {
    int last_name_length;
    bool runs;
  } cases[] = {{28, true}, {29, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_name_length);
    Arena arena;
    // The base "c<nul>L -l200000 -m01 " is 22 characters; each name adds its length and a space.
    // The length is in the folders: the engine prints a name from its last '/' on.
    auto names = robots(
        arena, {std::string(19, 'a') + "/a.r", std::string(19, 'b') + "/b.r",
                std::string(19, 'c') + "/c.r", std::string(c.last_name_length - 4, 'd') + "/d.r"});
    arena.write("rob.txt", command_file(1, names));
    RunResult run = run_vorlane(arena, {});
    std::string line = "c<nul>L -l200000 -m01 ";
    for (const std::string& n : names) line += n + " ";
    if (c.runs) {
      EXPECT_EQ(line.size(), 123u);
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(arena.engine_runs().size(), 1u);
    } else {
      EXPECT_EQ(run.status, 255);
      // The seats are shuffled: the line holds the base and then the names in some order.
      std::size_t at = run.out.find("\nCMDLINE=c<nul>L -l200000 -m01 ");
      ASSERT_NE(at, std::string::npos) << run.out;
      std::size_t end = run.out.find('\n', at + 1);
      EXPECT_EQ(end - at - 1 - 8, 124u);
      EXPECT_EQ(run.out.substr(end),
                "\n\nErrore DOS: riga di comando troppo lunga: 124 caratteri\nRidurre la "
                "lunghezza dei path dei robot (max CMDLINE = 123 caratteri)\n");
      EXPECT_TRUE(arena.engine_runs().empty());
      EXPECT_FALSE(arena.exists("c.exe"));
    }
  }
}

// A line too long met after the first encounter stops the tournament saved as S leaves it after
// the encounters before.
TEST(EncounterLoop, ALineTooLongAfterTheFirstEncounterSavesTheEncountersBefore) {
  // In schedule order the second encounter is the first to seat e: 22 + 3 x 4 + 90 = 124.
  const std::vector<std::string> names = {"a.r", "b.r", "c.r", "d.r",
                                          std::string(85, 'e') + "/e.r"};
  Arena stopped, keyed;
  for (const Arena* arena : {&stopped, &keyed})
    arena->write("rob.txt", command_file(1, robots(*arena, names), "O\n"));
  const RunResult run = run_vorlane(stopped, {"-n"});
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.out.find("\n\nErrore DOS: riga di comando troppo lunga: 124 caratteri\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(
      run.out.ends_with("(max CMDLINE = 123 caratteri)\nSituazione prima di questo "
                        "incontro salvata nel file  INCONTRI.DAT:\nil torneo riprende da "
                        "questo incontro.\n"))
      << run.out;
  EXPECT_EQ(stopped.engine_runs().size(), 1u);
  ASSERT_EQ(run_vorlane(keyed, {"-n"}, "xS").status, 0);
  EXPECT_EQ(without_history(stopped.read("incontri.dat")),
            without_history(keyed.read("incontri.dat")));
}

// A fatal stop met as a run is taken in (here the update file, its folder gone at the third
// update) leaves the tournament saved as before that encounter, the log cut back to it: mended,
// it resumes and ends as one never stopped.
TEST(EncounterLoop, AFatalStopTakingARunSavesBeforeItsEncounterAndAResumeEndsAsAWhole) {
  const std::vector<std::string> names = {"a.r", "b.r", "c.r", "d.r", "e.r", "f.r"};
  const std::string no_counter = "exit 0\n";
  Arena stopped, whole;
  for (const Arena* arena : {&stopped, &whole}) {
    arena->write("rob.txt", command_file(2, robots(*arena, names, "seated\n"),
                                         "T\nM=1\nD=out/s.txt\nC=sh count.sh\n"));
    std::filesystem::create_directory(arena->path("out"));
  }
  whole.write("count.sh", no_counter);
  stopped.write("count.sh",
                "n=$(cat n 2>/dev/null || echo 0); n=$((n + 1)); echo $n >n\n"
                "[ $n -lt 3 ] || rm -rf out\n");
  const RunResult run = run_vorlane(stopped, {"-n", "-s=3"});
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(
      run.out.ends_with("Errore nella scrittura dei risultati\nSituazione prima di "
                        "questo incontro salvata nel file  INCONTRI.DAT:\nil torneo "
                        "riprende da questo incontro.\n"))
      << run.out;
  EXPECT_EQ(stopped.engine_runs().size(), 3u);

  std::filesystem::create_directory(stopped.path("out"));
  stopped.write("count.sh", no_counter);
  const RunResult resumed = run_vorlane(stopped, {"-n"}, "xy");
  ASSERT_EQ(resumed.status, 0) << resumed.out;
  ASSERT_EQ(run_vorlane(whole, {"-n", "-s=3"}).status, 0);
  for (const char* file : {"scores.txt", "torneo.log", "out/s.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(stopped.read(file), whole.read(file));
  }
}

TEST(EncounterLoop, RefusesMatchCountsTheLineCannotHold) {
  struct Case {
    const char* title;
    std::vector<std::string> switches;
    int matches;
    std::string options;
    const char* message;
  } cases[] = {
      {"three digits", {}, 100, "", "Numero di incontri non valido: 100 (ammessi da 1 a 99)\n"},
      {"negative", {}, -1, "", "Numero di incontri non valido: -1 (ammessi da 1 a 99)\n"},
      {"none", {}, 0, "", "Numero di incontri non valido: 0 (ammessi da 1 a 99)\n"},
      {"none by the switch",
       {"-m=0"},
       5,
       "",
       "Numero di incontri non valido: 0 (ammessi da 1 a 99)\n"},
      {"five digits face to face",
       {"-f"},
       10000,
       "",
       "Numero di incontri non valido: 10000 (ammessi da 1 a 9999)\n"},
      {"no runs with repeat runs",
       {},
       0,
       "X\n",
       "Numero di incontri non valido: 0 (ammessi da 1 a 32767)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena arena;
    arena.write("rob.txt", command_file(c.matches, robots(arena, {"a.r", "b.r", "c.r", "d.r"}),
                                        c.options + "T\n"));
    RunResult run = run_vorlane(arena, c.switches);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    EXPECT_TRUE(arena.engine_runs().empty());
    EXPECT_FALSE(arena.exists("c.exe"));
    EXPECT_FALSE(arena.exists("torneo.log"));
  }
}

TEST(EncounterLoop, KeysForceAnUpdateAndQuitEndsWithTheFinalResults) {
  Arena arena;
  // Five robots give five encounters; each run takes long enough for a key to land in it.
  auto names = robots(arena, {"a.r", "b.r", "c.r", "d.r", "e.r"}, "sleep 300\n");
  arena.write("rob.txt", command_file(1, names, "M=2\n"));
  PtyResult run = run_vorlane_pty(arena, {},
                                  {{" Premi un tasto", "x"},
                                   {" Risultati dopo 2 incontri su 5 (40 %):", "z"},
                                   {" Risultati dopo 3 incontri su 5 (60 %):", "q"},
                                   {" Risultati dopo 4 incontri su 5 (80 %):", ""},
                                   {" Risultati finali:", ""}});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(run.mode_restored);
  EXPECT_EQ(arena.engine_runs().size(), 4u);
  EXPECT_EQ(run.out.find("dopo 1 incontri"), std::string::npos);
  EXPECT_NE(run.out.find("\x1b[H\x1b[2J"), std::string::npos);
  std::string scores = arena.read("scores.txt");
  EXPECT_TRUE(scores.starts_with(" Risultati finali:\n")) << scores;
}

TEST(EncounterLoop, TerminalModeIsRestoredOnEveryExit) {
  struct Case {
    const char* title;
    std::string command;  // rob.txt, or none for the usage screen
    std::vector<PtyStep> steps;
    int status;
  } cases[] = {
      {"finished", command_file(1, {"a.r", "b.r", "c.r", "d.r"}), {{"Premi un tasto", "x"}}, 0},
      {"usage screen", "", {{"Premi un tasto", "x"}, {"Premi un tasto", "x"}}, 255},
      {"Ctrl-C at the title screen",
       command_file(1, {"a.r", "b.r", "c.r", "d.r"}),
       {{"Premi un tasto", "\x03"}},
       255},
      {"fatal stop",
       command_file(100, {"a.r", "b.r", "c.r", "d.r"}),
       {{"Premi un tasto", "x"}},
       255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena arena;
    robots(arena, {"a.r", "b.r", "c.r", "d.r"});
    if (!c.command.empty()) arena.write("rob.txt", c.command);
    PtyResult run = run_vorlane_pty(arena, {}, c.steps);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_TRUE(run.mode_restored);
  }
}

TEST(EncounterLoop, MemoryStaysBoundedOnAHugeCapture) {
  Arena arena;
  // 9999 face-to-face matches, and a flood of lines before the results: about 60 MB of capture.
  arena.robot("a.r", {2});
  arena.robot("b.r", {1}, "flood 1500000\n");
  arena.write("rob.txt", command_file(9999, {"a.r", "b.r"}));
  RunResult run = run_vorlane(arena, {"-f"});
  ASSERT_EQ(run.status, 0) << run.out.substr(0, 2000);
  EXPECT_NE(arena.read("scores.txt").find("a.r  9999     9999       0    100.00"),
            std::string::npos)
      << arena.read("scores.txt");
  // A capture of 60 MB must not be held: a few MB of our own. Under the sanitizers, whose
  // runtime alone takes some 30 MB, against the same tournament without the flood.
#if defined(__SANITIZE_ADDRESS__)
  Arena plain;
  plain.robot("a.r", {2});
  plain.robot("b.r", {1});
  plain.write("rob.txt", command_file(9999, {"a.r", "b.r"}));
  const RunResult without_flood = run_vorlane(plain, {"-f"});
  ASSERT_EQ(without_flood.status, 0);
  EXPECT_LT(run.peak_kib, without_flood.peak_kib + 8 * 1024)
      << "without the flood: " << without_flood.peak_kib << " KiB";
#else
  EXPECT_LT(run.peak_kib, 16 * 1024);
#endif
}

namespace {

// Replaces the arena's engine by a 60224-byte script that runs `before` and then the
// stand-in.
void engine_script(const Arena& arena, const std::string& before) {
  std::string script =
      "#!/bin/sh\n" + before + "exec '" STANDIN_ENGINE_BIN "' \"$@\" 2>/dev/null\n";
  while (script.size() < 60224) script += "#";
  script.resize(60223);
  script += "\n";
  arena.write("crobots.exe", script);
}

// An engine that first notes VORLANE_SEED, VORLANE_RUN and its arguments, a line per run, in
// env-runs.txt, with one short write a line, so that engines running at once do not mix them.
void engine_noting_its_environment(const Arena& arena) {
  engine_script(arena, "echo \"$VORLANE_SEED $VORLANE_RUN $*\" >> env-runs.txt\n");
}

// The runs noted, each as its run number followed by the rest of its line.
std::map<long, std::string> runs_by_number(const Arena& arena) {
  std::map<long, std::string> runs;
  std::istringstream lines(arena.read("env-runs.txt"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string seed;
    long number = -1;
    words >> seed >> number;
    EXPECT_EQ(seed, "4242") << line;  // the tournament's, from -s, kept across a save
    std::string rest;
    std::getline(words, rest);
    EXPECT_TRUE(runs.emplace(number, rest).second) << "run " << number << " twice";
  }
  return runs;
}

}  // namespace

TEST(EncounterLoop, EveryRunKnowsItsNumberOneAtATimeAtOnceAndAcrossASave) {
  // Five robots, five encounters of three repeat runs: fifteen runs, numbered 0 to 14.
  auto prepare = [](const Arena& arena) {
    robots(arena, {"a.r", "b.r", "c.r", "d.r", "e.r"});
    arena.write("rob.txt", command_file(3, {"a.r", "b.r", "c.r", "d.r", "e.r"}, "X\n"));
    engine_noting_its_environment(arena);
  };
  struct Case {
    const char* title;
    std::vector<std::string> first, second;  // switches of the start and of the resume
  } cases[] = {
      // -n: the trial runs before the first encounter are noted too, under numbers of their own.
      {"one at a time", {"-s=4242", "-j=1", "-n"}, {}},
      {"four at once", {"-s=4242", "-j=4", "-n"}, {}},
      // One at a time before the save, so that no run started ahead is noted and forgotten.
      {"saved after the second encounter, resumed four at once",
       {"-s=4242", "-j=1", "-n"},
       {"-j=4", "-n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena arena;
    prepare(arena);
    const bool saved = !c.second.empty();
    RunResult first = run_vorlane(arena, c.first, saved ? "xaS" : "x");
    ASSERT_EQ(first.status, 0) << first.out;
    if (saved) {
      EXPECT_EQ(runs_by_number(arena).size(), 6u);
      RunResult second = run_vorlane(arena, c.second, "xy");
      ASSERT_EQ(second.status, 0) << second.out;
    }
    std::map<long, std::string> runs = runs_by_number(arena);
    ASSERT_EQ(runs.size(), 15u);
    EXPECT_EQ(runs.begin()->first, 0);
    EXPECT_EQ(runs.rbegin()->first, 14);
  }
  // A resumed tournament shuffles alike: the same number goes with the same seats.
  Arena saved;
  prepare(saved);
  ASSERT_EQ(run_vorlane(saved, {"-s=4242", "-n"}, "xaS").status, 0);
  Arena one, many;
  one.copy_from(saved);
  many.copy_from(saved);
  ASSERT_EQ(run_vorlane(one, {"-j=1", "-n"}, "xy").status, 0);
  ASSERT_EQ(run_vorlane(many, {"-j=8", "-n"}, "xy").status, 0);
  EXPECT_EQ(runs_by_number(one), runs_by_number(many));
}

TEST(EncounterLoop, ARunThatShowsNoRobotsSavesTheTournamentBeforeItsEncounterAndStops) {
  struct Case {
    const char* title;
    std::string options;
    int silent_run;          // the run (VORLANE_RUN) whose engine prints nothing
    std::string keyed_save;  // keys that save just before that run's encounter
    std::vector<std::string> switches;
  } cases[] = {
      {"one run an encounter", "", 3, "xyaS", {}},
      {"the second of three repeat runs", "X\n", 7, "xyS", {}},
      {"the second of three repeat runs, four at once", "X\n", 7, "xyS", {"-j=4"}},
      {"face to face, the third of three repeat runs", "X\n", 8, "xyS", {"-f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A tournament saved after its first encounter: its resumes shuffle alike.
    const bool f2f = !c.switches.empty() && c.switches[0] == "-f";
    const char* save = f2f ? "f2f.dat" : "incontri.dat";
    const char* log = f2f ? "f2f.log" : "torneo.log";
    Arena saved;
    auto names = robots(saved, {"a.r", "b.r", "c.r", "d.r", "e.r"});
    saved.write("rob.txt", command_file(3, names, c.options + "T\n"));
    std::vector<std::string> first =
        f2f ? std::vector<std::string>{"-f"} : std::vector<std::string>{};
    ASSERT_EQ(run_vorlane(saved, first, "xS").status, 0);

    Arena flawed, keyed;
    flawed.copy_from(saved);
    keyed.copy_from(saved);
    engine_script(flawed,
                  "[ \"$VORLANE_RUN\" = " + std::to_string(c.silent_run) + " ] && exit 0\n");
    RunResult stop = run_vorlane(flawed, c.switches, "xy");
    EXPECT_EQ(stop.status, 255);
    EXPECT_NE(stop.out.find("\nIl motore non ha dato i risultati dei robot schierati"),
              std::string::npos)
        << stop.out;
    EXPECT_TRUE(
        stop.out.ends_with(std::string("salvata nel file  ") + (f2f ? "F2F.DAT" : "INCONTRI.DAT") +
                           ":\ncorretto il robot, il torneo riprende da questo incontro.\n"))
        << stop.out;
    EXPECT_FALSE(flawed.exists("c.exe"));
    ASSERT_EQ(run_vorlane(keyed, first, c.keyed_save).status, 0);
    // The save and the log are those of a save just before that encounter (but for the
    // standings' history: the keys showed standings the flawed run did not).
    EXPECT_EQ(without_history(flawed.read(save)), without_history(keyed.read(save)));
    EXPECT_EQ(flawed.read(log), keyed.read(log));

    // The engine mended, the tournament ends as if nothing had happened.
    engine_script(flawed, "");
    ASSERT_EQ(run_vorlane(flawed, first, "xy").status, 0);
    ASSERT_EQ(run_vorlane(keyed, first, "xy").status, 0);
    EXPECT_EQ(flawed.read("scores.txt"), keyed.read("scores.txt"));
    EXPECT_FALSE(flawed.read("scores.txt").empty());
    EXPECT_EQ(flawed.read(log), keyed.read(log));
  }
}

TEST(EncounterLoop, ARunThatShowsNoRobotsWhenTheSaveFailsSaysSo) {
  Arena arena;
  auto names = robots(arena, {"a.r", "b.r", "c.r", "d.r"}, "silent\n");
  arena.write("rob.txt", command_file(2, names));
  std::filesystem::create_directory(arena.path("incontri.dat"));  // no save can replace it
  RunResult run = run_vorlane(arena, {});
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.out.find("Errore nel salvataggio!\nINCONTRI.DAT: e' una cartella\n\nIl motore non "
                         "ha dato i risultati"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("e ogni robot deve compilare senza errori.\n")) << run.out;
  EXPECT_FALSE(arena.exists("c.exe"));
  EXPECT_FALSE(arena.exists("scores.txt"));
}
