#pragma once
// The match log (torneo.log, f2f.log): every run's capture, and the counter that reads it.
#include "tournament/tournament.h"

/// On resume with a log: confirms it exists and cuts it back to the length the save recorded
/// (shorter than that: message and fatal stop), or asks whether to go on without it.
void check_resumed_log(Tournament& t, const ModeProfile& profile);
/// Opens the mode's log (New: replaced, with its header; Append: appended to).
void open_match_log(Tournament& t, const ModeProfile& profile);
/// Copies the capture L to the end of the log and flushes it.
void append_capture_to_log(Tournament& t);
/// Closes the log if it is open.
void close_match_log(Tournament& t);
/// Runs the counter command of option C=, if any, and waits for it.
void run_counter_command(const Tournament& t);
