#pragma once
// The capture file L: one engine run's standard output, and what a run showed in it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "record/tournament.h"

/// One seat's group of four tokens as the capture gives them (empty or 0 where this capture
/// filled no slot).
struct SeatResult {
  SeatResult() = default;
  SeatResult(int wins_, int ties_, std::string name_ = {}, bool whole_ = true)
      : wins(static_cast<int16_t>(wins_)),
        ties(static_cast<int16_t>(ties_)),
        name(std::move(name_)),
        whole(whole_),
        figures(whole_) {}

  int16_t wins = 0;
  int16_t ties = 0;
  std::string name;      // the group's second token: the robot's name as the engine printed it
  bool whole = false;    // the capture held all four tokens of this seat's group
  bool figures = false;  // its third and fourth tokens are figures, each holding a '='
};

/// Why nothing of a run was taken.
enum class RunFlaw {
  None,       // it was scored
  Unseated,   // its capture does not show the seated robots
  Cut,        // its engine ended after fewer matches than its line asked for
  Signalled,  // a signal ended its engine
  DiskFull,   // any of those, with the capture's disk full: its engine could not write it all
};

/// What read_run made of a run's capture.
struct RunReport {
  bool scored = false;                  // it showed every seated robot: its results count
  std::vector<SeatResult> results;      // each seat's group as the capture gave it
  RunFlaw flaw = RunFlaw::None;         // why it was not scored
  ProgramEnding ending;                 // how its engine ended
  long matches_played = -1;             // the number of the match whose block holds the results
                                        //   taken (0 with none); -1 when no block heading was seen
  long matches_due = 0;                 // the matches its engine line asked for
  std::vector<std::string> last_lines;  // when flawed: the capture's last lines, for the message
  bool log_held = false;                // when scored: the whole capture is log_text, else the
  std::string_view log_text;            //   log copies its file; held until the next read_run
};

/// Reads a capture to its end, keeping only the last R tokens, and selects each seat's group
/// from the last 4 x G tokens, whether a line end follows the last one or not. read_error is
/// set when reading failed other than at the end.
std::vector<SeatResult> read_capture(std::FILE* capture, const ModeProfile& profile,
                                     bool& read_error);
/// Whether a seat's group shows the robot of roster_name (with or without its trailing
/// space): the group is whole, its third and fourth tokens are figures, and its name, less one
/// leading '/' or backslash and one trailing ':', is the robot file's name after its last '/', case
/// aside.
bool shows_robot(const SeatResult& result, const std::string& roster_name);
/// After every engine run: reads its capture (L one at a time) and says what it showed. A run
/// is scored when it shows every robot seated in seats (the run's own seat order, roster
/// indices) in its last tokens, or else in its last set of 4 x G tokens in a row that does
/// (lines after the results, as some engines print, are passed over). It counts for nothing
/// (a flaw) when it does not, when a signal ended its engine (ending), or when the match
/// heading before its results ("Match" "k:") shows fewer matches than t's matches per
/// encounter; its exit status does not count. Changes nothing of t: commit_run takes a scored
/// run in. capture_fd, when not -1, is the capture already open (closed here), read from its
/// start. A capture that cannot be read stops the tournament.
[[nodiscard]] RunReport read_run(Tournament& t, const ModeProfile& profile,
                                 const std::vector<uint8_t>& seats,
                                 const std::string& capture = kCaptureFile, int capture_fd = -1,
                                 ProgramEnding ending = {});
/// A capture that cannot be read: "Errore nel caricamento di L", a line with the file and the
/// system's reason (error, an errno), and the fatal stop.
[[noreturn]] void stop_on_unread_capture(Tournament& t, const std::string& capture, int error);
/// The message for a run that did not show its seated robots: each seat's robot and what the
/// engine reported in its place, and what robot files must be.
std::string unseated_run_message(const Tournament& t, const std::vector<uint8_t>& seats,
                                 const std::vector<SeatResult>& results);
/// Whether the disk of a capture has no room left: no_space_left, unless a test puts another
/// check in its place.
extern bool (*capture_disk_full)(const std::string& capture);
/// The message for a flawed run: unseated_run_message for one that did not show its robots;
/// else what the engine did, the seated robots and the capture's last lines.
std::string flawed_run_message(const Tournament& t, const std::vector<uint8_t>& seats,
                               const RunReport& report);
/// "Robot schierati:" and a line for each seat's robot file, for the messages of a stop.
std::string seated_robots(const Tournament& t, const std::vector<uint8_t>& seats);
/// What to do before the tournament, saved as before a flawed run, is started again.
std::string resume_hint(const RunReport& report);
