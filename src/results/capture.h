#pragma once
// The capture file L: one engine run's standard output, and the scoreboard update from it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tournament/tournament.h"

/// One seat's group of four tokens as the capture gives them (empty or 0 where this capture
/// filled no slot).
struct SeatResult {
  SeatResult() = default;
  SeatResult(int wins_, int ties_, std::string name_ = {})
      : wins(static_cast<int16_t>(wins_)), ties(static_cast<int16_t>(ties_)), name(name_) {}

  int16_t wins = 0;
  int16_t ties = 0;
  std::string name;  // the group's second token: the robot's name as the engine printed it
};

/// Reads a capture to its end, keeping only the last R tokens, and selects each seat's wins
/// and ties. read_error is set when reading failed other than at the end.
std::vector<SeatResult> read_capture(std::FILE* capture, const ModeProfile& profile,
                                     bool& read_error);
/// After every engine run: reads L, logs it, adds its results to the robots seated in seats
/// (the run's own seat order, roster indices), and with update runs the counter and writes
/// the standings; then puts the cursor on the mode's row.
void process_run(Tournament& t, const ModeProfile& profile, const std::vector<uint8_t>& seats,
                 bool update);
