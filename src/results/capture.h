#pragma once
// The capture file L: one engine run's standard output, and the scoreboard update from it.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tournament/tournament.h"

/// Wins and ties of one seat as the capture gives them (0 where this capture filled no slot).
struct SeatResult {
  int16_t wins = 0;
  int16_t ties = 0;
};

/// Reads a capture to its end, keeping only the last R tokens, and selects each seat's wins
/// and ties. read_error is set when reading failed other than at the end.
std::vector<SeatResult> read_capture(std::FILE* capture, const ModeProfile& profile,
                                     bool& read_error);
/// After every engine run: reads L, logs it, adds the results of encounter current, and with
/// update runs the counter and writes the standings; then puts the cursor on the mode's row.
void process_run(Tournament& t, const ModeProfile& profile, bool update);
