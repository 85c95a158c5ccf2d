// A hung engine run is stopped at the time limit of -e: nothing of its encounter is scored, the
// tournament is saved as before it and stops, and a resume goes on from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/save_text.h"

namespace fs = std::filesystem;

namespace {

// The names of the seats a stop message lists, " posto N: NAME" a line, up to a " -> " after
// the name (the message of a run that shows no robots).
std::vector<std::string> seats_named(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(" posto ")) continue;
    std::string name = line.substr(line.find(": ") + 2);
    names.push_back(name.substr(0, name.find(" -> ")));
  }
  return names;
}

// The files of the arena, but for the runs noted for the tests and the capture L: with runs at
// once it holds the run taken last, which is not the one that hung.
std::set<std::string> files_in(const Arena& arena) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(arena.dir()))
    if (entry.path().filename() != "engine-runs.txt" && entry.path().filename() != "L")
      names.insert(entry.path().filename());
  return names;
}

// The mode's seated tournament with r3.r holding the extra lines too.
void tournament_with(const Arena& arena, const ModeCase& c, const std::string& r3_lines) {
  write_seated_tournament(arena, c, "seated\n");
  arena.robot("r3.r", {3 % 3, 21 % 4, 2}, "seated\n" + r3_lines);
}

}  // namespace

TEST(TimeLimit, AHungRunStopsTheTournamentSavedBeforeItsEncounterAndAResumeGoesOn) {
  struct Case {
    const ModeCase& mode;
    std::vector<std::string> switches;
  } cases[] = {
      {kModeCases[0], {}},
      {kModeCases[0], {"-j=4"}},
      {kModeCases[1], {"-j=2", "-w=env"}},
      {kModeCases[2], {"-j=4"}},
  };
  for (const Case& c : cases) {
    std::string title = c.mode.title;
    for (const std::string& s : c.switches) title += " " + s;
    SCOPED_TRACE(title);
    std::vector<std::string> args = c.mode.switches;
    args.push_back("-s=7");
    args.push_back("-n");  // the trial would meet the hung run before its encounter
    args.insert(args.end(), c.switches.begin(), c.switches.end());

    // r3.r's first encounter hangs; a crash there stops the same tournament at the same point.
    Arena hung, crashed;
    tournament_with(hung, c.mode, "hang\n");
    tournament_with(crashed, c.mode, "crash\n");
    std::vector<std::string> limited = args;
    limited.push_back("-e=1");
    RunResult stop = run_vorlane(hung, limited, "x");
    EXPECT_EQ(stop.status, 255);
    EXPECT_NE(stop.out.find("\nL'esecuzione del motore ha impiegato piu' di 1 secondo ed e' "
                            "stata fermata.\nRobot schierati:\n"),
              std::string::npos)
        << stop.out;
    const std::string save_name =
        c.mode.save_file == std::string("f2f.dat") ? "F2F.DAT" : "INCONTRI.DAT";
    EXPECT_TRUE(stop.out.ends_with("Situazione prima di questo incontro salvata nel file  " +
                                   save_name +
                                   ":\nil torneo riprende da questo incontro (con -e=n il motore "
                                   "ha n secondi per esecuzione).\n"))
        << stop.out;
    EXPECT_FALSE(processes_left_in(hung)) << "the engine or its child outlived the stop";
    RunResult reference = run_vorlane(crashed, args, "x");
    ASSERT_EQ(reference.status, 255) << reference.out;
    // The seats of the run that hung, the save and the log byte for byte, the files left.
    const std::vector<std::string> seats = seats_named(stop.out);
    EXPECT_EQ(seats, seats_named(reference.out));
    EXPECT_EQ(std::count(seats.begin(), seats.end(), "r3.r"), 1);
    EXPECT_EQ(without_clock_line(hung.read(c.mode.save_file)),
              without_clock_line(crashed.read(c.mode.save_file)));
    EXPECT_FALSE(hung.read(c.mode.save_file).empty());
    EXPECT_EQ(hung.read(c.mode.log_file), crashed.read(c.mode.log_file));
    EXPECT_EQ(files_in(hung), files_in(crashed));

    // The engine mended, the tournament resumes and ends as one never stopped.
    Arena whole;
    tournament_with(whole, c.mode, "");
    tournament_with(hung, c.mode, "");
    ASSERT_EQ(run_vorlane(whole, args, "x").status, 0);
    std::vector<std::string> again = c.mode.switches;  // the seed comes from the save
    again.insert(again.end(), c.switches.begin(), c.switches.end());
    again.push_back("-e=1");
    RunResult resumed = run_vorlane(hung, again, "xy");
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_EQ(hung.read("scores.txt"), whole.read("scores.txt"));
    EXPECT_FALSE(hung.read("scores.txt").empty());
    EXPECT_EQ(hung.read(c.mode.log_file), whole.read(c.mode.log_file));
  }
}
