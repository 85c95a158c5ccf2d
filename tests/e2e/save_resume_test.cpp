// Saving, resuming, the match log and interrupts, across whole runs of vorlane.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <sstream>

#include "e2e/harness.h"

namespace {

const std::vector<std::string> kNames = {"a.r", "b.r", "c.r", "d.r", "e.r", "f.r"};

void lay_out(const Arena& arena, const std::string& options, const std::string& extra = "") {
  int strength = 0;
  for (const std::string& name : kNames) arena.robot(name, {strength++ % 3, 2}, extra);
  arena.write("rob.txt", command_file(3, kNames, options));
}

// The captures of a log after its header, each with its lines and score entries sorted and its
// numbers and seat numbers blotted out, so that seat order (which differs between a resumed and
// an unbroken run) does not matter.
std::vector<std::string> captures_of(const std::string& log) {
  const std::string first = "\nMatch     1:";
  std::vector<std::string> captures;
  std::size_t at = log.find(first);
  while (at != std::string::npos) {
    std::size_t next = log.find(first, at + 1);
    std::string capture = log.substr(at, next == std::string::npos ? next : next - at);
    std::replace(capture.begin(), capture.end(), '\t', '\n');
    std::istringstream text(capture);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
      std::istringstream words(line);
      std::string blotted;
      for (std::string word; words >> word;) {
        std::string digits =
            word.starts_with("(") && word.ends_with(")") ? word.substr(1, word.size() - 2) : word;
        blotted += (digits.find_first_not_of("0123456789") == std::string::npos ? "#" : word) + " ";
      }
      lines.push_back(blotted);
    }
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const std::string& l : lines) joined += l + "\n";
    captures.push_back(joined);
    at = next;
  }
  std::sort(captures.begin(), captures.end());
  return captures;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(SaveResume, SavingAfterEveryEncounterGivesTheUnbrokenTournament) {
  struct Case {
    const char* title;
    std::vector<std::string> switches;
    std::string options;
    const char* save_file;
    const char* log_file;
  } cases[] = {
      {"four robots", {}, "T\nM=2\n", "incontri.dat", "torneo.log"},
      {"face to face, repeat runs", {"-f"}, "T\nX\n", "f2f.dat", "f2f.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena unbroken;
    lay_out(unbroken, c.options);
    ASSERT_EQ(run_vorlane(unbroken, c.switches).status, 0);

    Arena broken;
    lay_out(broken, c.options);
    // Title key, then S at the first key check: saved after the first encounter.
    RunResult first = run_vorlane(broken, c.switches, "xS");
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_TRUE(broken.exists(c.save_file));
    int starts = 1;
    while (broken.exists(c.save_file) && starts < 100) {
      // Title key, any key but N at the resume prompt, S after one more encounter.
      RunResult again = run_vorlane(broken, c.switches, "xyS");
      ASSERT_EQ(again.status, 0) << again.out;
      ++starts;
    }
    EXPECT_GT(starts, 2);
    EXPECT_FALSE(broken.exists(c.save_file));
    EXPECT_EQ(broken.read("scores.txt"), unbroken.read("scores.txt"));
    std::string log = broken.read(c.log_file);
    EXPECT_EQ(count_of(log, "Torneo gestito da VORLANE v4.6 di Varnesko\n"), 1);
    EXPECT_TRUE(log.starts_with("Torneo gestito da VORLANE v4.6 di Varnesko\nNumero incontri="));
    EXPECT_EQ(captures_of(log).size(), unbroken.engine_runs().size());
    EXPECT_EQ(captures_of(log), captures_of(unbroken.read(c.log_file)));
    EXPECT_EQ(broken.engine_runs().size(), unbroken.engine_runs().size());
  }
}

TEST(SaveResume, CounterFindsTheLogCompleteAtEveryUpdate) {
  Arena arena;
  lay_out(arena, "T\nM=1\nC=wc -c < torneo.log >> sizes.txt\n");
  ASSERT_EQ(run_vorlane(arena, {}).status, 0);
  std::istringstream sizes(arena.read("sizes.txt"));
  std::vector<long> seen;
  for (long size; sizes >> size;) seen.push_back(size);
  // One update per encounter (15 of them), and the final results.
  ASSERT_EQ(seen.size(), 16u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen[14], seen[15]);
  EXPECT_EQ(seen.back(), static_cast<long>(arena.read("torneo.log").size()));
}

TEST(SaveResume, SigtermSavesAfterTheRunUnderWay) {
  Arena unbroken;
  lay_out(unbroken, "T\n");
  ASSERT_EQ(run_vorlane(unbroken, {}).status, 0);

  for (const char* width : {"-j=1", "-j=4"}) {
    SCOPED_TRACE(width);
    Arena arena;
    lay_out(arena, "T\n", "sleep 200\n");
    PtyResult stopped = run_vorlane_pty(
        arena, {width}, {{"Premi un tasto", "x"}, {"fighting robots", "", SIGTERM}});
    EXPECT_EQ(stopped.status, 0) << stopped.out;
    EXPECT_TRUE(stopped.mode_restored);
    EXPECT_NE(stopped.out.find("Situazione salvata nel file  INCONTRI.DAT"), std::string::npos);
    ASSERT_TRUE(arena.exists("incontri.dat"));
    EXPECT_FALSE(arena.exists("c.exe"));
    EXPECT_FALSE(arena.exists(".vorlane-runs"));

    RunResult resumed = run_vorlane(arena, {width}, "xy");
    EXPECT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_EQ(arena.read("scores.txt"), unbroken.read("scores.txt"));
    EXPECT_EQ(captures_of(arena.read("torneo.log")), captures_of(unbroken.read("torneo.log")));
  }
}

TEST(SaveResume, SecondSignalStopsAtOnce) {
  Arena arena;
  lay_out(arena, "T\n", "sleep 2000\n");
  PtyResult stopped = run_vorlane_pty(
      arena, {},
      {{"Premi un tasto", "x"}, {"fighting robots", "", SIGTERM}, {"", "", SIGTERM, 300}});
  EXPECT_EQ(stopped.status, 255) << stopped.out;
  EXPECT_TRUE(stopped.mode_restored);
  EXPECT_FALSE(arena.exists("incontri.dat"));
  EXPECT_FALSE(arena.exists("c.exe"));
  EXPECT_TRUE(arena.exists("torneo.log"));
  EXPECT_TRUE(arena.engine_runs().size() <= 1u);
}

namespace {

// A counter that, while a file "budget" holds a count, takes one off at every standings
// update and removes c.exe when it reaches 0: the next engine run cannot start, a fatal stop.
const char kStopAfterBudget[] =
    "if [ -f budget ]; then n=$(cat budget); if [ \"$n\" -le 0 ]; then rm -f budget c.exe;"
    " else echo $((n - 1)) > budget; fi; fi\n";

/// The lines of a text, less those that begin with one of the prefixes; without its check line,
/// a save of VORLANE's also loses the blank that ends its first line and marks it as VORLANE's
/// (as an older save, or one changed by hand, is).
std::string without_lines(const std::string& text, const std::vector<std::string>& prefixes) {
  std::istringstream in(text);
  std::string kept;
  bool unchecked = false;
  for (std::string line; std::getline(in, line);) {
    bool drop = false;
    for (const std::string& p : prefixes) drop = drop || line.starts_with(p);
    unchecked = unchecked || (drop && line.starts_with("K="));
    if (!drop) kept += line + "\n";
  }
  if (unchecked && kept.find(" \n") < kept.find('\n')) kept.erase(kept.find(" \n"), 1);
  return kept;
}

}  // namespace

TEST(SaveResume, RunsAfterTheSavePointAreLoggedOnceWhenAResumeStops) {
  const std::string options = "T\nM=1\nC=sh stop.sh\n";
  Arena unbroken;
  lay_out(unbroken, options);
  unbroken.write("stop.sh", kStopAfterBudget);
  ASSERT_EQ(run_vorlane(unbroken, {}).status, 0);

  Arena broken;
  lay_out(broken, options);
  broken.write("stop.sh", kStopAfterBudget);
  ASSERT_EQ(run_vorlane(broken, {}, "xS").status, 0);
  const std::string log_at_save = broken.read("torneo.log");
  // Resumed, three encounters run and are logged, then the engine cannot start.
  broken.write("budget", "2\n");
  RunResult stopped = run_vorlane(broken, {}, "xy");
  ASSERT_EQ(stopped.status, 255) << stopped.out;
  ASSERT_EQ(captures_of(broken.read("torneo.log")).size(), captures_of(log_at_save).size() + 3);
  ASSERT_TRUE(broken.exists("incontri.dat"));

  // Resumed again from the same save point: the log is cut back to it first.
  RunResult finished = run_vorlane(broken, {}, "xy");
  ASSERT_EQ(finished.status, 0) << finished.out;
  EXPECT_EQ(broken.read("scores.txt"), unbroken.read("scores.txt"));
  const std::string log = broken.read("torneo.log");
  EXPECT_TRUE(log.starts_with(log_at_save));
  EXPECT_EQ(captures_of(log), captures_of(unbroken.read("torneo.log")));
}

TEST(SaveResume, SavesWithoutTheLastLinesResumeAsBeforeAndTheSeedIsKept) {
  struct Case {
    const char* title;
    std::vector<std::string> dropped;  // lines taken out of VORLANE's save
    std::string added;                 // lines put at its end instead
    const char* seed_line;             // in the save made after the resume
  } cases[] = {
      {"an older save: no seed, log length or check line", {"S=", "B=", "K="}, "", "S=0\n"},
      {"a seed of its own, no check line", {"S=", "K="}, "S=4321\n", "S=4321\n"},
      {"VORLANE's save as it is", {}, "", nullptr},  // the seed VORLANE saved
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena unbroken;
    lay_out(unbroken, "T\n");
    ASSERT_EQ(run_vorlane(unbroken, {}).status, 0);

    Arena arena;
    lay_out(arena, "T\n");
    ASSERT_EQ(run_vorlane(arena, {}, "xS").status, 0);
    const std::string first_save = arena.read("incontri.dat");
    const std::size_t seed_at = first_save.find("\nS=") + 1;
    const std::string seed_line =
        c.seed_line ? c.seed_line
                    : first_save.substr(seed_at, first_save.find('\n', seed_at) + 1 - seed_at);
    arena.write("incontri.dat", without_lines(first_save, c.dropped) + c.added);
    // Resumed and saved again after one more encounter, then resumed to the end.
    ASSERT_EQ(run_vorlane(arena, {}, "xyS").status, 0);
    const std::string save = arena.read("incontri.dat");
    EXPECT_NE(save.find("\n" + seed_line), std::string::npos) << save;
    EXPECT_NE(save.find("\nB="), std::string::npos);
    EXPECT_NE(save.rfind("\nK="), std::string::npos);
    RunResult finished = run_vorlane(arena, {}, "xy");
    ASSERT_EQ(finished.status, 0) << finished.out;
    EXPECT_EQ(arena.read("scores.txt"), unbroken.read("scores.txt"));
    EXPECT_EQ(captures_of(arena.read("torneo.log")), captures_of(unbroken.read("torneo.log")));
  }
}

TEST(SaveResume, ASaveCutShortAnywhereIsRefusedOrEndsAsTheWholeOne) {
  // Seats decide the matches, so a resume that lost the seed or the generator's state ends
  // otherwise; the log shows a log length lost.
  Arena saved;
  lay_out(saved, "T\nM=2\n", "seated\n");
  ASSERT_EQ(run_vorlane(saved, {"-s=7"}, "xxxS").status, 0);
  const std::string save = saved.read("incontri.dat");
  ASSERT_FALSE(save.empty());

  Arena whole;
  whole.copy_from(saved);
  ASSERT_EQ(run_vorlane(whole, {}, "xy").status, 0);
  const std::string scores = whole.read("scores.txt");
  const std::string log = whole.read("torneo.log");

  const std::string damaged =
      "Il file INCONTRI.DAT e' danneggiato: impossibile riprendere il torneo\n";
  for (std::size_t cut = 1; cut < save.size(); ++cut) {
    SCOPED_TRACE(cut);
    Arena arena;
    arena.copy_from(saved);
    arena.write("incontri.dat", save.substr(0, cut));
    RunResult run = run_vorlane(arena, {}, "xy");
    if (run.status == 0) {
      EXPECT_EQ(arena.read("scores.txt"), scores);
      EXPECT_EQ(arena.read("torneo.log"), log);
    } else {
      EXPECT_EQ(run.status, 255);
      EXPECT_TRUE(run.out.ends_with(damaged)) << run.out;
      EXPECT_EQ(arena.read("incontri.dat"), save.substr(0, cut));
      EXPECT_EQ(arena.read("torneo.log"), saved.read("torneo.log"));
    }
  }
}

TEST(SaveResume, ThePromptNamesTheSavedTournamentAndWarnsOfAnotherCommandFile) {
  Arena arena;
  lay_out(arena, "", "sleep 200\n");
  PtyResult stopped =
      run_vorlane_pty(arena, {}, {{"Premi un tasto", "x"}, {"fighting robots", "", SIGTERM}});
  ASSERT_EQ(stopped.status, 0) << stopped.out;
  ASSERT_TRUE(arena.exists("incontri.dat"));
  for (const std::string& robot : kNames) arena.robot(robot, {1, 2});  // no more sleeps
  arena.write("five.txt", command_file(1, {"a.r", "b.r", "c.r", "d.r", "e.r"}));
  const std::string another =
      "Il file di comando five.txt non e' quello del torneo salvato: sara' usato solo premendo "
      "N\n";
  const std::string prompt =
      "Ho trovato un salvataggio precedente !\n"
      "Premere N se si vuole iniziare un nuovo torneo (i vecchi dati saranno persi)\n";
  struct Case {
    const char* command_file;
    bool warned;
  } cases[] = {{"five.txt", true}, {"rob.txt", false}, {"./rob.txt", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_file);
    Arena resumed_in;
    resumed_in.copy_from(arena);
    // The save's time as the clock of this machine writes it; the child reads the same zone.
    struct stat info;
    ASSERT_EQ(stat(resumed_in.path("incontri.dat").c_str(), &info), 0);
    char when[64];
    std::strftime(when, sizeof when, "il %d/%m/%Y alle %H:%M:%S", std::localtime(&info.st_mtime));
    const std::string named =
        "Il salvataggio e' del torneo di rob.txt a quattro robot per incontro: 6 robot, 1 "
        "incontri su 15, salvato " +
        std::string(when) + "\n";
    RunResult resumed = run_vorlane(resumed_in, {c.command_file}, "x\n");
    EXPECT_EQ(resumed.status, 0);
    EXPECT_NE(resumed.out.find("Premi un tasto\n" + named + (c.warned ? another : "") + prompt),
              std::string::npos)
        << resumed.out;
    // rob.txt's six robots played on, whatever file was named.
    EXPECT_NE(resumed_in.read("scores.txt").find("f.r"), std::string::npos);
  }
}
