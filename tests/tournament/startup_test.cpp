#include "tournament/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "support/scratch.h"

TEST(ReadSwitches, ActAsTheirTableSays) {
  struct Case {
    const char* title;
    std::vector<const char*> args;
    bool face_to_face;
    std::string command_file;
    int16_t matches;
    bool matches_given;
    int16_t limit;
    bool ordered;
    int16_t repetitions;
    LogMode log;
    std::string robot0;  // empty: no -r
  } cases[] = {
      {"no arguments", {}, false, "rob.txt", 0, false, 0, false, 1, LogMode::Off, ""},
      {"two files: the second counts",
       {"a.txt", "b.txt"},
       false,
       "b.txt",
       0,
       false,
       0,
       false,
       1,
       LogMode::Off,
       ""},
      {"lower case",
       {"-f", "-m=7", "-o", "-x", "-t", "-l=3"},
       true,
       "rob.txt",
       7,
       true,
       3,
       true,
       0,
       LogMode::New,
       ""},
      {"upper case",
       {"-F", "-T", "-L=3", "-M=12"},
       true,
       "rob.txt",
       12,
       true,
       3,
       false,
       1,
       LogMode::New,
       ""},
      {"unknown letter ignored",
       {"-q", "-"},
       false,
       "rob.txt",
       0,
       false,
       0,
       false,
       1,
       LogMode::Off,
       ""},
      {"-m without '=': refused, sets nothing",
       {"-m"},
       false,
       "rob.txt",
       0,
       false,
       0,
       false,
       1,
       LogMode::Off,
       ""},
      {"-m keeps the low 16 bits",
       {"-m=65537"},
       false,
       "rob.txt",
       1,
       true,
       0,
       false,
       1,
       LogMode::Off,
       ""},
      {"-r with a path",
       {"-r=rob/x.r"},
       false,
       "rob.txt",
       0,
       false,
       0,
       false,
       1,
       LogMode::Off,
       "rob/x.r "},
      {"-r skips any three characters",
       {"-R:champ.r"},
       false,
       "rob.txt",
       0,
       false,
       0,
       false,
       1,
       LogMode::Off,
       "champ.r "},
      {"-r too short: empty name",
       {"-r"},
       false,
       "rob.txt",
       0,
       false,
       0,
       false,
       1,
       LogMode::Off,
       " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Tournament t;
    std::vector<const char*> argv = {"vorlane"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StartOptions options = read_switches(t, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.profile->face_to_face, c.face_to_face);
    EXPECT_EQ(options.command_file, c.command_file);
    EXPECT_EQ(t.switch_matches, c.matches);
    EXPECT_EQ(t.switch_matches_given, c.matches_given);
    EXPECT_EQ(t.limit_first, c.limit);
    EXPECT_EQ(t.ordered, c.ordered);
    EXPECT_EQ(t.repetitions, c.repetitions);
    EXPECT_EQ(t.log_mode, c.log);
    EXPECT_EQ(t.switch_robot_given, !c.robot0.empty());
    EXPECT_EQ(t.roster[0], c.robot0);
  }
}

TEST(ReadSwitches, ParallelRunsFromOneToTheMostThatHelps) {
  struct Case {
    const char* arg;
    int width;
  } cases[] = {{"-j=4", 4}, {"-J=8", 8}, {"-j=1", 1}, {"-j=256", 256}, {"-j=0256", 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Tournament t;
    const char* argv[] = {"vorlane", c.arg};
    StartOptions options = read_switches(t, 2, argv);
    EXPECT_EQ(t.parallel_runs, c.width);
    EXPECT_EQ(options.refusal, "");
  }
  Tournament t;
  const char* argv[] = {"vorlane", "-j"};
  read_switches(t, 2, argv);
  EXPECT_GE(t.parallel_runs, 1);  // one per processor
  Tournament none;
  const char* plain[] = {"vorlane"};
  read_switches(none, 1, plain);
  EXPECT_EQ(none.parallel_runs, 1);
}

TEST(ReadSwitches, SeedAutosaveAndWorkersAreStored) {
  struct Case {
    std::vector<const char*> args;
    int seed;  // -1: not given
    int autosave;
    std::string worker;
  } cases[] = {
      {{}, -1, 60, ""},
      {{"-s=0"}, 0, 60, ""},
      {{"-S=65535"}, 65535, 60, ""},
      {{"-s=007"}, 7, 60, ""},
      {{"-a=0"}, -1, 0, ""},
      {{"-A=3600"}, -1, 3600, ""},
      {{"-a=99999999999"}, -1, 2147483647, ""},
      {{"-w=srun --exact -n1 -c1 --quiet"}, -1, 60, "srun --exact -n1 -c1 --quiet"},
      {{"-W=env"}, -1, 60, "env"},
      {{"-w=a=b"}, -1, 60, "a=b"},
      {{"-s=5", "-s=6", "-a=1", "-a=2", "-w=x", "-w=y"}, 6, 2, "y"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const char* arg : c.args) name += std::string(arg) + " ";
    SCOPED_TRACE(name);
    Tournament t;
    std::vector<const char*> argv = {"vorlane"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StartOptions options = read_switches(t, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.refusal, "");
    EXPECT_EQ(t.seed_given, c.seed >= 0);
    EXPECT_EQ(t.seed, c.seed >= 0 ? c.seed : 0);
    EXPECT_EQ(t.autosave_seconds, c.autosave);
    EXPECT_EQ(t.worker_command, c.worker);
  }
}

TEST(ReadSwitches, TheTimeAWorkerHasToBeReady) {
  struct Case {
    std::vector<const char*> args;
    int seconds;
  } cases[] = {{{}, 60}, {{"-p=1"}, 1}, {{"-P=600"}, 600}, {{"-p=99999999999"}, 2147483647}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    Tournament t;
    std::vector<const char*> argv = {"vorlane"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StartOptions options = read_switches(t, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.refusal, "");
    EXPECT_EQ(options.worker_ready_seconds, c.seconds);
  }
}

TEST(ReadSwitches, TheTimeLimitOfAnEngineRunIsStored) {
  struct Case {
    std::vector<const char*> args;
    int native, dos;  // the limit in force: -e's, else the engine kind's; 0 none
  } cases[] = {
      {{}, 60, 600},
      {{"-e=1"}, 1, 1},
      {{"-E=900"}, 900, 900},
      {{"-e=0"}, 0, 0},
      {{"-e=99999999999"}, 2147483647, 2147483647},
      {{"-e=0", "-e=5"}, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "none" : c.args.back());
    Tournament t;
    std::vector<const char*> argv = {"vorlane"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StartOptions options = read_switches(t, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.refusal, "");
    EXPECT_EQ(run_time_limit(t, false), c.native);
    EXPECT_EQ(run_time_limit(t, true), c.dos);
  }
}

TEST(ReadSwitches, ValuesThatMeanNothingAreRefusedFirstOneNamed) {
  struct Case {
    std::vector<const char*> args;
    std::string refusal;
  } cases[] = {
      {{"-j=abc"}, "Switch non valido: -j=abc (scrivere -j=n con n da 1 a 256)\n"},
      {{"-j=0"}, "Switch non valido: -j=0 (scrivere -j=n con n da 1 a 256)\n"},
      {{"-j=-3"}, "Switch non valido: -j=-3 (scrivere -j=n con n da 1 a 256)\n"},
      {{"-j="}, "Switch non valido: -j= (scrivere -j=n con n da 1 a 256)\n"},
      {{"-j= 4"}, "Switch non valido: -j= 4 (scrivere -j=n con n da 1 a 256)\n"},
      {{"-j=+4"}, "Switch non valido: -j=+4 (scrivere -j=n con n da 1 a 256)\n"},
      {{"-j=257"}, "Switch non valido: -j=257 (scrivere -j=n con n da 1 a 256)\n"},
      {{"-j=99999999999"}, "Switch non valido: -j=99999999999 (scrivere -j=n con n da 1 a 256)\n"},
      {{"-s=65536"}, "Switch non valido: -s=65536 (scrivere -s=n con n da 0 a 65535)\n"},
      {{"-s"}, "Switch non valido: -s (scrivere -s=n con n da 0 a 65535)\n"},
      {{"-s=1.5"}, "Switch non valido: -s=1.5 (scrivere -s=n con n da 0 a 65535)\n"},
      {{"-a=-1"},
       "Switch non valido: -a=-1 (scrivere -a=n con n secondi, 0 per nessun salvataggio "
       "automatico)\n"},
      {{"-w="}, "Switch non valido: -w= (scrivere -w=comando)\n"},
      {{"-w"}, "Switch non valido: -w (scrivere -w=comando)\n"},
      {{"-p=0"}, "Switch non valido: -p=0 (scrivere -p=n con n secondi da 1 in su)\n"},
      {{"-P"}, "Switch non valido: -P (scrivere -p=n con n secondi da 1 in su)\n"},
      {{"-p=1s"}, "Switch non valido: -p=1s (scrivere -p=n con n secondi da 1 in su)\n"},
      {{"-e=-1"},
       "Switch non valido: -e=-1 (scrivere -e=n con n secondi per esecuzione del motore, 0: "
       "nessun limite)\n"},
      {{"-e"},
       "Switch non valido: -e (scrivere -e=n con n secondi per esecuzione del motore, 0: "
       "nessun limite)\n"},
      {{"-f", "-j=x", "-s=y"}, "Switch non valido: -j=x (scrivere -j=n con n da 1 a 256)\n"},
      // Written the wrong way: refused, never read as another switch or as unwritten.
      {{"-j4"}, "Switch non valido: -j4 (scrivere -j=n con n da 1 a 256)\n"},
      {{"-J2"}, "Switch non valido: -J2 (scrivere -j=n con n da 1 a 256)\n"},
      {{"-s5"}, "Switch non valido: -s5 (scrivere -s=n con n da 0 a 65535)\n"},
      {{"-w4"}, "Switch non valido: -w4 (scrivere -w=comando)\n"},
      {{"-m3"}, "Switch non valido: -m3 (scrivere -m=n con n partite per incontro)\n"},
      {{"-M"}, "Switch non valido: -M (scrivere -m=n con n partite per incontro)\n"},
      {{"-l3"}, "Switch non valido: -l3 (scrivere -l=n: solo gli incontri dei primi n robot)\n"},
      {{"--j=2"},
       "Switch non valido: --j=2 (scrivere -j=2; con due trattini solo --help e --version)\n"},
      {{"--m=3"},
       "Switch non valido: --m=3 (scrivere -m=3; con due trattini solo --help e --version)\n"},
      {{"--HELP"}, "Switch non valido: --HELP (con due trattini solo --help e --version)\n"},
      {{"--"}, "Switch non valido: -- (con due trattini solo --help e --version)\n"},
      {{"-m3", "-j4"}, "Switch non valido: -m3 (scrivere -m=n con n partite per incontro)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Tournament t;
    std::vector<const char*> argv = {"vorlane"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StartOptions options = read_switches(t, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.refusal, c.refusal);
  }
}

TEST(ReadSwitches, HelpAndVersionTheFirstOfThemCounts) {
  struct Case {
    std::vector<const char*> args;
    StartRequest request;
  } cases[] = {
      {{}, StartRequest::Tournament},
      {{"-h"}, StartRequest::Tournament},
      {{"--HELP"}, StartRequest::Tournament},
      {{"--help"}, StartRequest::Help},
      {{"--version"}, StartRequest::Version},
      {{"-j=bad", "--version", "--help"}, StartRequest::Version},
      {{"rob.txt", "--help", "--version"}, StartRequest::Help},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "none" : c.args[0]);
    Tournament t;
    std::vector<const char*> argv = {"vorlane"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StartOptions options = read_switches(t, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.request, c.request);
    EXPECT_EQ(options.command_file, "rob.txt");  // neither names a command file
  }
}

TEST(HelpText, OptionsThenSwitchesThenVorlanesOwn) {
  const std::string help = help_text();
  EXPECT_TRUE(help.starts_with("Uso: vorlane [switches] [file di comando]\n")) << help;
  std::size_t at = 0;
  for (const char* text : {"L=n",
                           "M=n       : la classifica ogni n incontri",
                           "X",
                           "D=file",
                           "T",
                           "O",
                           "C=comando",
                           "-f",
                           "-m=x       : x partite per incontro",
                           "-o",
                           "-x         : il motore avviato",
                           "-t",
                           "-l=x       : solo gli incontri",
                           "-r=robot",
                           "-j=n",
                           "-s=n",
                           "-a=n",
                           "-e=n",
                           "-w=comando : il motore eseguito da lavoratori",
                           "-p=n",
                           "-n",
                           "-h non e' uno switch",
                           "--help",
                           "--version"}) {
    SCOPED_TRACE(text);
    std::size_t found = help.find(text, at);
    ASSERT_NE(found, std::string::npos);
    at = found;
  }
  EXPECT_TRUE(help.ends_with("\n"));
}

namespace {

// Runs in a scratch directory holding a c.exe and an open match log.
class ExitStatus : public ScratchDirTest {};

}  // namespace

TEST_F(ExitStatus, EveryWayOutEndsWithItsStatusAndLeavesNothingOpen) {
  struct Case {
    const char* title;
    std::function<void()> program;
    int status;
    std::string message;
    bool copy_kept;
  } cases[] = {
      {"an end with a status", [] { throw ProcessExit{0}; }, 0, "", true},
      {"a fatal error", [] { throw ProcessExit{255}; }, 255, "", true},
      {"a fatal stop by a signal", [] { throw Interrupted{}; }, 255, "", false},
      {"out of memory", [] { throw std::bad_alloc(); }, 255, "VORLANE v4.6\nMemoria non allocata\n",
       false},
      {"any other exception", [] { throw std::runtime_error("guasto"); }, 255,
       "Errore imprevisto: guasto\n", false},
      {"something that is no exception", [] { throw 7; }, 255, "Errore imprevisto\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    write_whole("c.exe", "engine");
    Tournament t;
    t.log = std::fopen("torneo.log", "wb");
    ASSERT_NE(t.log, nullptr);
    int status = -2;
    std::string out = run_captured([&] { status = run_to_exit_status(t, c.program); }, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.message);
    EXPECT_EQ(t.log, nullptr);
    EXPECT_EQ(exists("c.exe"), c.copy_kept);
  }
}
