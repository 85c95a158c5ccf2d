#pragma once
// The match log (torneo.log, f2f.log): every run's capture, and the counter that reads it.
#include <cstddef>
#include <string>

#include "record/tournament.h"

/// On resume with a log: confirms it exists and cuts it back to the length the save recorded
/// (shorter than that: message and fatal stop), or asks whether to go on without it.
void check_resumed_log(Tournament& t, const ModeProfile& profile);
/// Opens the mode's log (New: replaced, with its header; Append: appended to).
void open_match_log(Tournament& t, const ModeProfile& profile);
/// Adds a capture's bytes to the end of the log and flushes it, so that the file holds every run so
/// far.
void append_to_log(Tournament& t, const char* data, std::size_t size);
/// Copies the capture file (L one at a time) to the end of the log, as append_to_log.
void append_capture_to_log(Tournament& t, const std::string& capture = kCaptureFile);
/// Writes what the log holds in its buffer to the file (nothing without a log); false when
/// that fails.
bool flush_match_log(Tournament& t);
/// Closes the log if it is open; a failure to write what it still held is a fatal stop.
void close_match_log(Tournament& t);
/// Runs the counter command of option C=, if any, with the log flushed first, and waits for
/// it.
void run_counter_command(Tournament& t);
