#pragma once
// What the tests of reading a run and committing it share: an engine's printout, the seats of
// the run read, a four-robot tournament in a scratch folder, and a run read and committed as
// the encounter loop does.
#include <cstdint>
#include <string>
#include <vector>

#include "record/tournament.h"
#include "results/capture.h"
#include "support/scratch.h"
#include "tournament/commit_run.h"

// What an engine prints for one run: a few lines of chatter (no match headings), then each
// robot's group "(seat) name: wins=W ties=T", two a line; the names are a.r, b.r, ... unless
// given.
inline std::string engine_text(const std::vector<SeatResult>& seats, int chatter_lines,
                               const std::vector<std::string>& names = {}) {
  std::string text = "CROBOTS - version 6.1\n";
  for (int i = 0; i < chatter_lines; ++i)
    text += "Round " + std::to_string(i + 1) + ": Cycles " + std::to_string(1000 + i) + "\n";
  for (std::size_t s = 0; s < seats.size(); ++s) {
    const std::string name =
        s < names.size() ? names[s] : std::string(1, static_cast<char>('a' + s)) + ".r";
    text += "   (" + std::to_string(s + 1) + ") " + name +
            ": wins=" + std::to_string(seats[s].wins) + " ties=" + std::to_string(seats[s].ties) +
            (s % 2 == 1 || s + 1 == seats.size() ? "\n" : "\t");
  }
  return text;
}

// The seat order of the run read by the tests below: robots 2, 0, 3, 1.
inline const std::vector<uint8_t> kSeats = {2, 0, 3, 1};
// Their names in that order, as the engine prints them.
inline const std::vector<std::string> kSeatNames = {"c.r", "a.r", "d.r", "b.r"};

// Runs each test in a fresh scratch directory and goes back afterwards.
class CaptureFiles : public ScratchDirTest {
 protected:
  // Four robots, two encounters; encounter 1 is the one under way, its schedule entry in
  // another order than the run's seats: the entry is not what the results are read under.
  static Tournament four_robots() {
    Tournament t;
    t.robot_count = 4;
    t.roster[0] = "a.r ";
    t.roster[1] = "b.r ";
    t.roster[2] = "c.r ";
    t.roster[3] = "d.r ";
    t.scoreboard[0] = {10, 4, 1};
    t.matches_per_encounter = 5;
    t.schedule = {0, 1, 2, 3, 3, 2, 1, 0};
    t.encounter_count = 2;
    t.current = 1;
    return t;
  }
};

/// The run's capture read and, when scored, committed, as the encounter loop takes a run.
inline RunReport take_run(Tournament& t, const ModeProfile& profile,
                          const std::vector<uint8_t>& seats,
                          StandingsUpdate update = StandingsUpdate::Skipped,
                          const std::string& capture = "L", int capture_fd = -1,
                          ProgramEnding ending = {}) {
  RunReport report = read_run(t, profile, seats, capture, capture_fd, ending);
  if (report.scored) commit_run(t, profile, seats, report, capture, update);
  return report;
}
