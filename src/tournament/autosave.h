#pragma once
// Saving the tournament on its own now and then, so that a crash, a kill or a power cut loses
// little of it: the save file S writes, written from a copy of the tournament taken between two
// encounters, by a child process while the tournament goes on.
#include <cstdint>
#include <string>

#include "record/tournament.h"
#include "tournament/run_queue.h"

/// When the tournament is next saved on its own, and the autosave under way.
struct AutosaveClock {
  uint64_t interval_ms = 0;  // the least time between the beginnings of two autosaves; 0: never
  uint64_t last_ms = 0;      // monotonic time of the beginning of the last one, or of the start
  uint64_t spacing_ms = 0;   // the least time between them that the last one's length asks for
  long writer = 0;           // the child writing the autosave under way; 0: none
  const char* save_file = nullptr;  // the save file the autosaves write
  std::string failure;  // why the last autosave ended failed, shown on the progress line; empty
                        //   before the first has ended and once one is written
};

/// How the autosave last begun stands.
enum class AutosaveState { None, UnderWay, Written, Failed };

/// The progress line's warning of a failed autosave, with its reason.
std::string autosave_failure_warning(const std::string& reason);

/// The clock of a tournament whose encounters begin now, saved every t.autosave_seconds.
AutosaveClock start_autosave_clock(const Tournament& t);
/// Whether an autosave is due at now_ms: none under way, and both the interval and the
/// spacing the last one's length asks for passed since it began.
bool autosave_due(const AutosaveClock& clock, uint64_t now_ms);
/// Begins writing the save file after encounter t.current exactly as S writes it, the runs
/// started ahead left under way (the encounters they shuffled are saved with the seats that one
/// at a time would still give them), in a child holding a copy of the tournament as it stands
/// (the match log flushed for its length first), and returns while it writes: clock.writer is
/// the child. When no child can be had, the save is written here before it returns. False when
/// the save failed already; the previous save file and the tournament are as they were either
/// way.
bool start_autosave(Tournament& t, const ModeProfile& profile, const RunQueue& queue,
                    AutosaveClock& clock);
/// Whether the autosave under way has ended, without waiting. Once it has: Written or Failed
/// (the previous save file then as it was), this once, its length taken as up to now_ms.
AutosaveState autosave_state(AutosaveClock& clock, uint64_t now_ms);
/// Waits for the autosave under way to end, before any other save is written and before the
/// tournament ends; a signal meanwhile that calls for a fatal stop stops it (Failed).
AutosaveState finish_autosave(AutosaveClock& clock, const ModeProfile& profile);
/// At the end of encounter t.current: notes the end of the autosave under way, and begins the
/// next one when it is due, silent whether it succeeds or fails.
void autosave_if_due(Tournament& t, const ModeProfile& profile, const RunQueue& queue,
                     AutosaveClock& clock);

/// Finishes the autosave under way on every way out of the encounters (finish_autosave).
struct AutosaveWriterEnd {
  AutosaveClock& clock;
  const ModeProfile& profile;
  ~AutosaveWriterEnd();
};

/// Tests only: the child of every autosave waits ms milliseconds before it writes, as on a
/// slow disk; 0: none.
void slow_autosave_writer_for_tests(int ms);
/// Tests only: with true, start_autosave has no child, as when none can be had, and writes the
/// save itself.
void autosave_without_child_for_tests(bool without);
