#pragma once
// The figures of the progress line and its text: encounters done of the whole tournament, engine
// runs per second, and the time left at that rate.
#include <cstdint>
#include <string>

/// The counts the progress line is worked out from.
struct ProgressCounts {
  uint64_t played_before = 0;       // encounters completed before this start (a resume)
  uint64_t encounters_here = 0;     // encounters this start runs (the schedule in memory)
  uint64_t runs_per_encounter = 1;  // engine runs of one encounter (repeat runs: more than one)
  uint64_t runs_done = 0;           // engine runs whose results this start has taken
  uint64_t elapsed_ms = 0;          // since this start's first run began
};

/// What the progress line tells.
struct ProgressFigures {
  uint64_t encounters_done = 0;   // of the whole tournament, resumed ones included
  uint64_t encounters_total = 0;  // of the whole tournament
  uint32_t percent = 0;           // encounters_done of encounters_total, rounded down
  bool rate_known = false;        // some runs done over some time
  double runs_per_second = 0;     // this start's runs over this start's time
  uint64_t seconds_left = 0;      // at that rate, rounded up; only when rate_known
};

/// Works out the figures; a run count past the runs of this start counts as all of them.
ProgressFigures progress_figures(const ProgressCounts& counts);
/// Seconds as hh:mm:ss, the hours growing past two digits; at most 99999:59:59.
std::string hours_minutes_seconds(uint64_t seconds);
/// The line's text, such as "Incontri 5 su 35 (14 %) - 12.3 esecuzioni/s - fine tra 00:00:02";
/// "--" and "--:--:--" while the rate is not known.
std::string progress_text(const ProgressFigures& figures);
/// The text cut to at most columns - 1 characters, so that it never reaches the last column
/// (which would make some terminals wrap or scroll).
std::string fit_to_columns(const std::string& text, int columns);
/// The progress line for a terminal of that many columns: the whole text where it fits, else a
/// compact form that keeps the encounters and the time left ("5/35 (14 %) fine tra 00:00:02",
/// then "14% 00:00:02"), cut to fit at the last. A warning, when given, follows the figures
/// after " - ", the figures shortened first to make room for it.
std::string progress_line(const ProgressFigures& figures, int columns,
                          const std::string& warning = {});
