#pragma once
// The one tournament record and the two mode profiles.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "record/standings_history.h"

/// Robots the roster, the scoreboard and a seat byte can hold.
constexpr int kMaxRobots = 256;

/// The engine's copy in the current folder, the one every run starts.
constexpr char kEngineCopy[] = "c.exe";
/// The capture: the file a run's output goes to, when runs go one at a time, and where the run
/// taken last is left.
constexpr char kCaptureFile[] = "L";

/// Whether the match log is kept, and how it was opened.
enum class LogMode : uint8_t { Off = 0, New = 1, Append = 2 };

/// The constants in which the four-robot mode and the face-to-face mode differ.
struct ModeProfile {
  bool face_to_face;                // chosen by switch -f
  int group_size;                   // G: seats per encounter
  int match_digits;                 // digits of the match count on the engine line
  const char* save_file;            // save file of this mode
  const char* save_confirmation;    // printed after a successful save
  const char* log_file;             // match log of this mode
  const char* missing_log_message;  // shown when a resumed tournament's log is gone
  int tokens_kept;                  // R: capture tokens held by the reader
  int cursor_row;                   // row of the cursor after the notice and each run
};

extern const ModeProfile kFourRobotMode;
extern const ModeProfile kFaceToFaceMode;

/// One robot's results; widened from 16 bits so that long tournaments do not wrap.
struct ScoreEntry {
  int32_t games = 0;  // matches played ("partite")
  int32_t wins = 0;   // matches won ("vinte")
  int32_t ties = 0;   // matches tied ("patte")
};

/// One ordered pair of robots' results: what the row's robot did in the matches it shared with
/// the column's.
struct PairEntry {
  int32_t games = 0;  // matches the two played together
  int32_t wins = 0;   // the row's wins in them
  int32_t ties = 0;   // the row's ties in them
};

/// What the engine in the folder is, as the report tells it.
enum class EngineKind : uint8_t {
  Unknown = 0,     // not looked at
  Native = 1,      // a native engine, seeded by its own clock
  SeedPerRun = 2,  // a native engine behind a launcher that seeds each run from VORLANE_RUN
  Dos = 3,         // the DOS engine (an MZ program)
};

/// Which build of the native engine runs, as the report tells it.
enum class NativeBuild : uint8_t {
  Unknown = 0,     // not looked at, or none that is known
  Maintained = 1,  // the maintained build: its usage text offers -i, the interactive mode
  Older = 2,       // the older 1.1 build: it asks for <enter> at its start
};

/// The whole state of the process: settings, roster, scoreboard, schedule, progress.
struct Tournament {
  Tournament() : roster(kMaxRobots), scoreboard(kMaxRobots) {}

  int16_t robot_count = 0;             // robots in the roster, the -r robot included
  int16_t limit_first = 0;             // L: encounters must hold one of the first L robots; 0 unset
  int16_t matches_per_encounter = 0;   // the engine's -m count; 1 while repeat runs are in force
  int16_t switch_matches = 0;          // value of switch -m=x
  bool switch_matches_given = false;   // switch -m was given
  bool switch_robot_given = false;     // switch -r was given; roster entry 0 holds its robot
  uint32_t current = 0;                // index of the encounter being run in the schedule in memory
  uint32_t played_before = 0;          // encounters completed before the schedule was loaded
  int16_t update_every = 100;          // M: standings after every n-th encounter (used unsigned)
  LogMode log_mode = LogMode::Off;     // match log wanted, and how it is opened
  bool ordered = false;                // O: the schedule keeps its generation order
  int16_t repetitions = 1;             // engine runs per encounter; 0 = repeat runs requested
  uint32_t encounter_count = 0;        // encounters in the schedule in memory
  int parallel_runs = 1;               // -j: engine runs under way at once; not saved
  uint16_t seed = 0;                   // the tournament's seed: -s=N or the clock's; kept by a save
  bool seed_given = false;             // -s was given; not saved
  int autosave_seconds = 60;           // -a=N: seconds between autosaves, 0 off; not saved
  std::string worker_command;          // -w=COMMAND: starts each worker of -j; not saved
  bool dos_engine = false;             // crobots.exe is a DOS program, run under DOSBox; not saved
  int run_time_limit_seconds = 0;      // -e=SECONDS; 0: the engine kind's default; -1: none
                                       //   (-e=0); not saved
  bool trial_runs = true;              // every robot through the engine before the first
                                       //   encounter; -n turns it off; not saved
  long long resumed_log_length = -1;   // log bytes at the resumed save point; -1 not recorded
  std::string title = "VORLANE v4.6";  // program title
  std::string counter_command;         // C=: command run at every standings update
  std::string update_file;             // D=: file that receives the standings updates
  std::FILE* log = nullptr;            // the open match log
  std::vector<std::string> roster;     // robot file names, each followed by one space
  std::vector<ScoreEntry> scoreboard;  // results, indexed like the roster
  std::vector<uint8_t> schedule;       // G seat bytes per encounter, roster indices
  StandingsHistory history;            // the standings at past updates, for the report's chart
  std::vector<PairEntry> pairs;        // row * robot_count + column; empty until a run is scored
  std::string command_file;            // the command file's name, for the report
  EngineKind engine_kind = EngineKind::Unknown;     // the engine of this sitting; not saved
  NativeBuild native_build = NativeBuild::Unknown;  // a native engine's build; not saved
  bool roster_from_switch = false;  // the roster's first robot came from -r; for the report
  int64_t started_at = 0;           // calendar seconds when the tournament began; 0 unknown
  int64_t ended_at = 0;             // calendar seconds of the final results; 0 while it runs
  uint64_t play_ms_before = 0;      // time the encounters ran in earlier sittings
  uint64_t sitting_start_ms = 0;    // monotonic time this sitting's encounters began; not saved
  uint64_t live_report_ms = 0;      // monotonic time the live page was last written; not saved
};

/// A robot's file name as the roster holds it, less its one trailing space.
std::string robot_file(const std::string& roster_name);

/// The integer after the first '=' of text, converted like atol (32-bit, wrapping); 0 without '='.
int32_t option_value(const char* text);
inline int32_t option_value(const std::string& text) { return option_value(text.c_str()); }

/// The seconds an engine run may take before it is stopped as hung: -e's, or else a minute for
/// a native engine and ten for the DOS engine under an emulator; 0 when there is no limit.
int run_time_limit(const Tournament& t, bool dos_engine);
