#pragma once
// The results an earlier tournament left in the folder, put away before a new one begins.
#include <string>
#include <vector>

#include "record/tournament.h"

/// The files of a finished earlier tournament's results (none without scores.txt) that a new
/// one would remove or replace: the standings, the report and, when the new tournament starts
/// a match log of its own, the log.
std::vector<std::string> earlier_result_files(const Tournament& t, const ModeProfile& profile);
/// The folder name for results finished at that calendar second: risultati-YYYY-MM-DD-hhmmss,
/// local time.
std::string results_folder_name(int64_t finished_at);
/// Moves a finished tournament's results, if any, into a new folder named for the time
/// scores.txt was written (-2, -3 ... after the name when it is taken) and says so in one line;
/// without scores.txt removes the report an unfinished one left. A folder that cannot
/// be made, or a file that cannot be moved into it, puts back what was moved, prints why and
/// stops the process with status 255 before anything is removed.
void put_away_earlier_results(Tournament& t, const ModeProfile& profile);
