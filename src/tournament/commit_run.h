#pragma once
// A scored run taken into the tournament: what read_run found, told to every part that keeps it.
#include <cstdint>
#include <string>
#include <vector>

#include "record/tournament.h"
#include "results/capture.h"

/// Whether a committed run also brings the standings up to date: the counter, the standings
/// (on the screen or in the update file), the history and the live report.
enum class StandingsUpdate { Skipped, Due };

/// Takes a run that read_run scored into t, in this order: the log (from report's held text,
/// else from the capture file), each seat's games, wins and ties, who beat whom, then with
/// update the counter, the standings, the history and the live report; last, the cursor on
/// the mode's row and the progress line. A write that fails stops the tournament.
void commit_run(Tournament& t, const ModeProfile& profile, const std::vector<uint8_t>& seats,
                const RunReport& report, const std::string& capture, StandingsUpdate update);
