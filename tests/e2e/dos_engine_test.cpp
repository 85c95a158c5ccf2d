// A DOS crobots.exe: what is refused before anything runs, whether or not DOSBox is there, and
// the file left as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "engine/command_line.h"
#include "support/save_text.h"

namespace fs = std::filesystem;

namespace {

const std::string kUnchanged = "Il torneo non e' partito e nessun file e' stato cambiato.\n";
// DOS may open another file of the folder than the one named: the real DOSBox, asked for A.R
// beside a.r, opens a.r.
const std::string kOneForDos =
    "Il motore e' un programma DOS, che non distingue le maiuscole dalle minuscole: accanto a "
    "questi robot, o a una cartella del loro percorso, c'e' un altro nome che per DOS e' lo "
    "stesso, e DOS potrebbe aprire quello al loro posto:\n";
const std::string kNoDosNames =
    "Il motore e' un programma DOS, che non apre questi robot (ogni parte del percorso un nome "
    "DOS: fino a 8 caratteri, un punto e fino a 3, soltanto lettere senza accenti, cifre e i "
    "segni !#$&'()-@^_`{}~; percorso dentro la cartella del torneo):\n";

// Every file of the arena with its bytes, the stand-in's record of runs left out.
std::map<std::string, std::string> snapshot(const Arena& arena) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(arena.dir())) {
    const std::string name = fs::relative(e.path(), arena.dir()).string();
    if (name == "engine-runs.txt" || name.rfind("bin", 0) == 0) continue;
    entries[name] = e.is_directory() ? "/" : arena.read(name);
  }
  return entries;
}

// crobots.exe a DOS program of the engine's length, robots at the given paths, and a folder
// bin/ that holds a dosbox which only notes that it ran (when with_dosbox).
void lay_out(const Arena& arena, const std::vector<std::string>& robots, bool with_dosbox) {
  std::string engine = "MZ";
  engine.resize(60224, '\0');
  arena.write("crobots.exe", engine);
  for (const std::string& name : robots) {
    const fs::path parent = fs::path(arena.path(name)).parent_path();
    fs::create_directories(parent);
    arena.robot(name, {1, 2});
  }
  arena.write("rob.txt", command_file(2, robots));
  fs::create_directory(arena.path("bin"));
  if (with_dosbox) {
    arena.write("bin/dosbox", "#!/bin/sh\necho ran >> \"$0.runs\"\n");
    chmod(arena.path("bin/dosbox").c_str(), 0755);
  }
}

ProgramOutcome run_dos(const Arena& arena, const std::vector<std::string>& args) {
  return run_in_folder(arena.dir(), VORLANE_BIN, args, {{"PATH", arena.path("bin")}}, {});
}

// tests/e2e/fake_dosbox.sh as the dosbox of bin/: the stand-in engine run as DOSBox runs c.exe.
void fake_dosbox(const Arena& arena) {
  fs::copy_file(std::string(SOURCE_DIR) + "/tests/e2e/fake_dosbox.sh", arena.path("bin/dosbox"));
  chmod(arena.path("bin/dosbox").c_str(), 0755);
}

// The lines of a file.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  return lines;
}

}  // namespace

TEST(DosEngine, WithoutDosboxStopsAtOnceAndNamesThePackage) {
  Arena arena;
  lay_out(arena, {"a.r", "b.r", "c.r", "d.r"}, false);
  const auto before = snapshot(arena);
  const ProgramOutcome run = run_dos(arena, {});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out,
            "Il motore CROBOTS.EXE e' un programma DOS: per eseguirlo serve DOSBox "
            "(apt-get install dosbox)\n");
  EXPECT_EQ(snapshot(arena), before);
}

// A worker without DOSBox on its machine says so as it starts and counts as lost: with none
// left, the tournament is saved as it stood and stops; VORLANE itself needs no DOSBox.
TEST(DosEngine, AWorkerWithoutDosboxIsLost) {
  Arena arena;
  lay_out(arena, {"a.r", "b.r", "c.r", "d.r"}, false);
  fs::create_symlink("/usr/bin/env", arena.path("bin/env"));  // what -w=env runs the workers by
  const ProgramOutcome run = run_in_folder(arena.dir(), VORLANE_BIN, {"-j=2", "-w=env"},
                                           {{"PATH", arena.path("bin")}}, {});
  EXPECT_EQ(run.status, 255) << run.out;
  EXPECT_NE(run.err.find("vorlane-worker: il motore e' un programma DOS: per eseguirlo serve "
                         "DOSBox su questa macchina (apt-get install dosbox)\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("l'ultimo e' terminato con lo stato 1"), std::string::npos) << run.out;
  EXPECT_FALSE(arena.exists("c.exe"));
}

TEST(DosEngine, RobotNamesDosCannotTakeAreRefusedAndNamed) {
  struct Case {
    const char* title;
    std::vector<std::string> robots;
    std::string message;
    std::vector<std::string> others = {};  // robot files beside, not in the roster
  } cases[] = {
      {"names that are no DOS names",
       {"a.r", "longname1.r", "b.r", "robots2025/c.r", "x.robot", "a.r"},
       kNoDosNames + "  longname1.r\n  robots2025/c.r\n  x.robot\n" + kUnchanged},
      {"characters DOS does not take",
       {"a%b%.r", "b.r", "\xc3\xa9t\xc3\xa9.r", "c.r", "d.r"},
       kNoDosNames + "  a%b%.r\n  \xc3\xa9t\xc3\xa9.r\n" + kUnchanged},
      {"names that are one file for DOS",
       {"A.R", "b.r", "a.r", "c.r", "rob/X.r", "ROB/x.R", "b.r"},
       kOneForDos +
           "  A.R (per DOS come a.r)\n  a.r (per DOS come A.R)\n  rob/X.r (per DOS come ROB)\n"
           "  ROB/x.R (per DOS come rob)\n" +
           kUnchanged},
      {"a robot beside a file that is the same for DOS",
       {"A.R", "b.r", "c.r", "d.r"},
       kOneForDos + "  A.R (per DOS come a.r)\n" + kUnchanged,
       {"a.r"}},
      {"a command tail over 126 characters",
       {"short.r", "abcdefgh/abcdefgh/abcdefgh/a1.r", "abcdefgh/abcdefgh/abcdefgh/a2.r",
        "abcdefgh/abcdefgh/abcdefgh/a3.r", "abcdefgh/abcdefgh/abcdefgh/a4.r"},
       "Il motore DOS riceve al massimo 126 caratteri dopo il suo nome: con questi robot insieme "
       "ne riceverebbe 142:\n  abcdefgh/abcdefgh/abcdefgh/a1.r\n  abcdefgh/abcdefgh/abcdefgh/a2.r\n"
       "  abcdefgh/abcdefgh/abcdefgh/a3.r\n  abcdefgh/abcdefgh/abcdefgh/a4.r\n"
       "Accorciare i loro nomi o percorsi.\n" +
           kUnchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena arena;
    lay_out(arena, c.robots, true);
    for (const std::string& other : c.others) arena.robot(other, {1});
    const auto before = snapshot(arena);
    const ProgramOutcome run = run_dos(arena, {});
    EXPECT_EQ(run.status, 255);
    ASSERT_GE(run.out.size(), c.message.size());
    EXPECT_EQ(run.out.substr(run.out.size() - c.message.size()), c.message);
    EXPECT_EQ(snapshot(arena), before);
    EXPECT_FALSE(arena.exists("bin/dosbox.runs"));
  }
}

// Through a dosbox that runs the stand-in, every run sets its own DOS clock, one at a time, with
// runs at once and on workers alike, the private folder is DOSBox's home and is gone at the end,
// and the tournament is the same at any -j and on workers.
TEST(DosEngine, EveryRunSetsItsClockAndTheTournamentIsTheSameAtAnyWidth) {
  std::vector<std::string> names = {"a.r", "rob/b.r", "c.r", "d.r", "e.r", "f.r"};
  std::map<std::string, std::string> logs;
  std::vector<std::string> clocks_one;
  const std::vector<std::vector<std::string>> widths = {{"-j=1"}, {"-j=3"}, {"-j=2", "-w=env"}};
  for (const std::vector<std::string>& width : widths) {
    SCOPED_TRACE(width.back());
    Arena arena;
    lay_out(arena, names, false);
    int strength = 0;
    for (const std::string& name : names) arena.robot(name, {strength++ % 3, 2}, "seated\n");
    arena.write("rob.txt", command_file(3, names, "T\n"));
    fake_dosbox(arena);
    fs::create_directory(arena.path("tmp"));
    // -n: every DOSBox run's clock is compared, the trial's would come first.
    std::vector<std::string> args = {"-s=9", "-n"};
    args.insert(args.end(), width.begin(), width.end());
    const ProgramOutcome run = run_in_folder(arena.dir(), VORLANE_BIN, args,
                                             {{"PATH", arena.path("bin") + ":/usr/bin:/bin"},
                                              {"TMPDIR", arena.path("tmp")},
                                              {"STANDIN_ENGINE", STANDIN_ENGINE_BIN}},
                                             {});
    ASSERT_EQ(run.status, 0) << run.out;
    logs[width.back()] = arena.read("torneo.log") + arena.read("scores.txt");
    EXPECT_TRUE(fs::is_empty(arena.path("tmp"))) << "the private folder outlived the tournament";
    EXPECT_FALSE(arena.exists("c.exe"));
    EXPECT_FALSE(arena.exists("L"));
    std::vector<std::string> clocks;
    for (const std::string& line : lines_of(arena.read("bin/dosbox.runs"))) {
      std::istringstream words(line);
      std::string clock_word, clock, home_word, home, video_word, video;
      words >> clock_word >> clock >> home_word >> home >> video_word >> video;
      clocks.push_back(clock);
      EXPECT_EQ(home.rfind(arena.path("tmp") + "/vorlane-dosbox.", 0), 0u) << home;
      EXPECT_EQ(video, "dummy");
    }
    ASSERT_EQ(clocks.size(), 15u);  // C(6,4) encounters, a run each
    // Several runs in one DOSBox, on workers too.
    EXPECT_LT(lines_of(arena.read("bin/dosbox.starts")).size(), 10u);
    // (9 x factor + run) mod 65536, run by run; with runs at once in another order.
    std::vector<std::string> expected;
    for (uint64_t run_number = 0; run_number < 15; ++run_number)
      expected.push_back(std::to_string((9 * kRunSeedFactor + run_number) % 65536));
    std::sort(clocks.begin(), clocks.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(clocks, expected);
  }
  EXPECT_EQ(logs["-j=1"], logs["-j=3"]);
  EXPECT_EQ(logs["-j=1"], logs["-w=env"]);
}

// Several runs go in one DOSBox: a run that hangs inside a batch is stopped at -e counted from
// its own start, and stops the tournament where a run cut short stops it (the same seats
// named, the same save and log), with no DOSBox left, here and on workers; mended, the
// tournament resumes and ends as one never stopped.
TEST(DosEngine, AHungRunInABatchStopsAtItsOwnTimeLimitAndAResumeGoesOn) {
  const std::vector<std::string> names = {"a.r", "b.r", "c.r", "d.r", "e.r", "f.r"};
  // The arena's tournament, d.r holding the extra lines. Runs of a tenth of a second go 16 a
  // batch once timed: the last ones of a batch begin more than -e=1 after they were handed in.
  const auto tournament = [&names](const Arena& arena, const std::string& d_lines) {
    int strength = 0;
    for (const std::string& name : names)
      arena.robot(name, {strength++ % 3, 2},
                  "seated\nsleep 100\n" + (name == "d.r" ? d_lines : std::string()));
  };
  const auto run = [](const Arena& arena, std::vector<std::string> args,
                      const std::vector<std::string>& width) {
    args.insert(args.end(), width.begin(), width.end());
    return run_in_folder(arena.dir(), VORLANE_BIN, args,
                         {{"PATH", arena.path("bin") + ":/usr/bin:/bin"},
                          {"TMPDIR", arena.path("tmp")},
                          {"STANDIN_ENGINE", STANDIN_ENGINE_BIN}},
                         {});
  };
  const auto seats_named = [](const std::string& out) {
    std::vector<std::string> seats;
    for (const std::string& line : lines_of(out))
      if (line.starts_with(" posto ")) seats.push_back(line.substr(0, line.find(" -> ")));
    return seats;
  };
  const std::vector<std::vector<std::string>> widths = {{"-j=1"}, {"-j=3"}, {"-j=2", "-w=env"}};
  for (const std::vector<std::string>& width : widths) {
    SCOPED_TRACE(width.back());
    Arena hung, cut, whole;
    for (const Arena* arena : {&hung, &cut, &whole}) {
      lay_out(*arena, names, false);
      arena->write("rob.txt", command_file(3, names, "T\n"));
      fake_dosbox(*arena);
      fs::create_directory(arena->path("tmp"));
    }
    tournament(hung, "hang\n");
    tournament(cut, "stopafter 1\n");
    tournament(whole, "");
    const ProgramOutcome stop = run(hung, {"-s=5", "-e=1"}, width);
    EXPECT_EQ(stop.status, 255);
    EXPECT_NE(stop.out.find("\nL'esecuzione del motore ha impiegato piu' di 1 secondo ed e' "
                            "stata fermata.\nRobot schierati:\n"),
              std::string::npos)
        << stop.out;
    const ProgramOutcome reference = run(cut, {"-s=5"}, width);
    ASSERT_EQ(reference.status, 255) << reference.out;
    EXPECT_EQ(seats_named(stop.out), seats_named(reference.out));
    EXPECT_FALSE(seats_named(stop.out).empty());
    EXPECT_EQ(without_clock_line(hung.read("incontri.dat")),
              without_clock_line(cut.read("incontri.dat")));
    EXPECT_EQ(hung.read("torneo.log"), cut.read("torneo.log"));
    EXPECT_TRUE(fs::is_empty(hung.path("tmp"))) << "the private folder outlived the stop";
    EXPECT_FALSE(processes_left_in(hung)) << "a DOSBox or its engine outlived the stop";

    tournament(hung, "");
    ASSERT_EQ(run(whole, {"-s=5", "-e=1"}, width).status, 0);
    const ProgramOutcome resumed = run(hung, {"-e=1"}, width);
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_EQ(hung.read("scores.txt"), whole.read("scores.txt"));
    EXPECT_EQ(hung.read("torneo.log"), whole.read("torneo.log"));
  }
}

// A DOSBox that fails after some runs, with an SDL error or killed, stops the tournament saved
// as before the encounter it left unfinished, here, with runs at once and on a worker, its own
// last lines on lines of their own; with a sound DOSBox the tournament resumes and ends as one
// never stopped.
TEST(DosEngine, ADosboxThatFailsAfterSomeRunsSavesBeforeItsEncounterAndSaysWhy) {
  struct Case {
    const char* title;
    std::string width;
    std::string fail_by;
    std::string said;  // what the message tells of DOSBox's end and its words
  } cases[] = {
      {"an SDL error, one at a time", "-j=1", "error",
       "\nDOSBox e' terminato con lo stato 1 prima della fine di questa esecuzione.\n"
       "Nulla di questa esecuzione e' stato contato.\n"},
      {"an SDL error, runs at once", "-j=3", "error",
       "\nDOSBox e' terminato con lo stato 1 prima della fine di questa esecuzione.\n"
       "Nulla di questa esecuzione e' stato contato.\n"},
      {"killed, one at a time", "-j=1", "crash",
       "\nDOSBox e' stato fermato dal segnale SIGSEGV (11) prima della fine di questa "
       "esecuzione.\nNulla di questa esecuzione e' stato contato.\n"},

      // On a worker, which tells VORLANE what its DOSBox wrote.
      {"an SDL error, on a worker", "-w=env", "error",
       "\nDOSBox e' terminato con lo stato 1 prima della fine di questa esecuzione.\n"
       "Nulla di questa esecuzione e' stato contato.\n"},
  };
  const std::vector<std::string> names = {"a.r", "b.r", "c.r", "d.r", "e.r", "f.r"};
  const auto run = [](const Arena& arena, const std::vector<std::string>& args,
                      const std::string& fail_by) {
    std::map<std::string, std::string> env = {{"PATH", arena.path("bin") + ":/usr/bin:/bin"},
                                              {"TMPDIR", arena.path("tmp")},
                                              {"STANDIN_ENGINE", STANDIN_ENGINE_BIN}};
    if (!fail_by.empty()) {
      env["FAIL_AFTER"] = "6";
      env["FAIL_BY"] = fail_by;
    }
    return run_in_folder(arena.dir(), VORLANE_BIN, args, env, {});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena failed, whole;
    for (const Arena* arena : {&failed, &whole}) {
      lay_out(*arena, names, false);
      int strength = 0;
      for (const std::string& name : names) arena->robot(name, {strength++ % 3, 2}, "seated\n");
      arena->write("rob.txt", command_file(3, names, "T\n"));
      fake_dosbox(*arena);
      fs::create_directory(arena->path("tmp"));
    }
    const ProgramOutcome stop = run(failed, {"-s=5", "-n", c.width}, c.fail_by);
    EXPECT_EQ(stop.status, 255);
    const std::size_t said = stop.out.find(c.said + "Robot schierati:\n posto 1: ");
    ASSERT_NE(said, std::string::npos) << stop.out;
    const std::string words = c.fail_by == "crash"
                                  ? "DOSBox non ha scritto nulla.\n"
                                  : "Le ultime righe scritte da DOSBox:\n   DOSBox version 0.74-3\n"
                                    "   Exit to error: SDL: can't set video mode\n";
    EXPECT_NE(stop.out.find(words, said), std::string::npos) << stop.out;
    EXPECT_TRUE(stop.out.ends_with(words +
                                   "Situazione prima di questo incontro salvata nel file  "
                                   "INCONTRI.DAT:\nil torneo riprende da questo incontro.\n"))
        << stop.out;
    EXPECT_TRUE(fs::is_empty(failed.path("tmp"))) << "the private folder outlived the stop";
    EXPECT_FALSE(processes_left_in(failed)) << "a DOSBox or its engine outlived the stop";
    EXPECT_FALSE(failed.exists("c.exe"));

    ASSERT_EQ(run(whole, {"-s=5", "-n", c.width}, "").status, 0);
    const ProgramOutcome resumed = run(failed, {"-n", c.width}, "");
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_EQ(failed.read("scores.txt"), whole.read("scores.txt"));
    EXPECT_EQ(failed.read("torneo.log"), whole.read("torneo.log"));
  }
}

// A group whose DOS command tail is the 126 characters DOS allows, over the native line's 123,
// passes the start and runs to the end: the start and every run measure it alike.
TEST(DosEngine, AGroupAtTheLongestCommandTailRunsToTheEnd) {
  // 14 characters of " -l200000 -m02", then four names of 27 with their spaces: 126.
  const std::vector<std::string> names = {
      "abcdefgh/abcdefgh/abcd/a1.r", "abcdefgh/abcdefgh/abcd/a2.r", "abcdefgh/abcdefgh/abcd/a3.r",
      "abcdefgh/abcdefgh/abcd/a4.r", "short.r"};
  Arena arena;
  lay_out(arena, names, false);
  fake_dosbox(arena);
  fs::create_directory(arena.path("tmp"));
  const ProgramOutcome run = run_in_folder(arena.dir(), VORLANE_BIN, {"-n"},
                                           {{"PATH", arena.path("bin") + ":/usr/bin:/bin"},
                                            {"TMPDIR", arena.path("tmp")},
                                            {"STANDIN_ENGINE", STANDIN_ENGINE_BIN}},
                                           {});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(lines_of(arena.read("bin/dosbox.runs")).size(), 5u);  // C(5,4) encounters
  EXPECT_FALSE(arena.exists("incontri.dat"));
}

// A worker killed half-way through its batches: the runs it held go to the other, and the
// tournament is the one of -j=1, with no DOSBox left.
TEST(DosEngine, AWorkerLostWithItsBatchesChangesNothing) {
  const std::vector<std::string> names = {"a.r", "b.r", "c.r", "d.r", "e.r", "f.r"};
  Arena one, many;
  for (const Arena* arena : {&one, &many}) {
    lay_out(*arena, names, false);
    int strength = 0;
    for (const std::string& name : names)
      arena->robot(name, {strength++ % 3, 2}, arena == &one ? "seated\n" : "seated\nsleep 100\n");
    arena->write("rob.txt", command_file(3, names, "T\n"));
    fake_dosbox(*arena);
    fs::create_directory(arena->path("tmp"));
  }
  const auto run = [](const Arena& arena, const std::vector<std::string>& args) {
    return run_in_folder(arena.dir(), VORLANE_BIN, args,
                         {{"PATH", arena.path("bin") + ":/usr/bin:/bin"},
                          {"TMPDIR", arena.path("tmp")},
                          {"STANDIN_ENGINE", STANDIN_ENGINE_BIN},
                          {"STANDIN_ENGINE_RECORD", arena.path("engine-runs.txt")}},
                         {});
  };
  ASSERT_EQ(run(one, {"-s=7", "-n", "-j=1"}).status, 0);
  std::atomic<bool> done{false};
  std::atomic<int> killed{0};
  std::thread killer([&] {
    while (!done && many.engine_runs().size() < 4) usleep(1000);
    for (const auto& entry : fs::directory_iterator("/proc")) {
      if (done || killed > 0) break;
      std::error_code error;
      if (fs::read_symlink(entry.path() / "cwd", error) != many.dir()) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string pid, comm;
      if (stat >> pid >> comm && comm == "(vorlane-worker)" &&
          kill(std::atoi(pid.c_str()), SIGKILL) == 0)
        ++killed;
    }
  });
  const ProgramOutcome wide = run(many, {"-s=7", "-n", "-j=2", "-w=env"});
  done = true;
  killer.join();
  ASSERT_EQ(wide.status, 0) << wide.out;
  EXPECT_EQ(killed, 1);
  EXPECT_EQ(many.read("torneo.log"), one.read("torneo.log"));
  EXPECT_EQ(many.read("scores.txt"), one.read("scores.txt"));
  EXPECT_FALSE(processes_left_in(many)) << "a DOSBox or its engine outlived its worker";
}
