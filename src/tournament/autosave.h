#pragma once
// Saving the tournament on its own now and then, so that a crash, a kill or a power cut loses
// little of it: the save file S writes, written between two encounters, and the tournament
// goes on.
#include <cstdint>

#include "record/tournament.h"
#include "tournament/run_queue.h"

/// When the tournament is next saved on its own.
struct AutosaveClock {
  uint64_t interval_ms = 0;  // the least time between two autosaves; 0: never
  uint64_t last_ms = 0;      // monotonic time of the end of the last one, or of the start
};

/// The clock of a tournament whose encounters begin now, saved every t.autosave_seconds.
AutosaveClock start_autosave_clock(const Tournament& t);
/// Whether an autosave is due at now_ms.
bool autosave_due(const AutosaveClock& clock, uint64_t now_ms);
/// Writes the save file after encounter t.current exactly as S writes it, the runs started
/// ahead left under way: the encounters they shuffled are saved with the seats that one at a
/// time would still give them. False when the save failed; the previous save file and the
/// tournament are then as they were.
bool write_autosave(Tournament& t, const ModeProfile& profile, const RunQueue& queue);
/// At the end of encounter t.current: the autosave when it is due, silent whether it succeeds
/// or fails; either way the next one is due an interval after this one ends.
void autosave_if_due(Tournament& t, const ModeProfile& profile, const RunQueue& queue,
                     AutosaveClock& clock);
