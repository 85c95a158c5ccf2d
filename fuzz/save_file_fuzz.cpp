// Feeds any bytes to the save file reader. The first byte chooses how it is called, the rest
// is the file:
//   bit 0  face-to-face mode instead of the four-robot mode
//   bit 1  the switches -r, -m, -x and -t given before, which resuming must undo
// A refusal (ProcessExit) is a defined outcome; anything else that leaves the reader, a
// sanitizer report or a broken promise below is a fault.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "platform/exit.h"
#include "tournament/save_file.h"
#include "tournament/tournament.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t how = data[0];
  const ModeProfile& profile = (how & 1) ? kFaceToFaceMode : kFourRobotMode;
  Tournament t;
  t.schedule.assign(42505, 0);  // as start-up allocates it
  if (how & 2) {
    t.roster[0] = "champ.r ";
    t.switch_robot_given = true;
    t.switch_matches_given = true;
    t.switch_matches = 7;
    t.repetitions = 0;
    t.log_mode = LogMode::New;
  }

  if (!read_or_refuse(data + 1, size - 1,
                      [&](std::FILE* file) { read_save_file(t, file, profile); }))
    return 0;

  // What the encounter loop and the standings will index must lie within the tables.
  FUZZ_CHECK(t.robot_count >= 0 && t.robot_count <= kMaxRobots);
  FUZZ_CHECK(t.roster.size() == static_cast<size_t>(kMaxRobots));
  FUZZ_CHECK(t.scoreboard.size() == static_cast<size_t>(kMaxRobots));
  const uint64_t seats = static_cast<uint64_t>(t.encounter_count) * profile.group_size;
  FUZZ_CHECK(seats <= t.schedule.size());
  for (uint64_t i = 0; i < seats; ++i) FUZZ_CHECK(t.schedule[i] < t.robot_count);
  FUZZ_CHECK(!t.switch_matches_given && !t.switch_robot_given);
  FUZZ_CHECK(t.log_mode != LogMode::New);
  FUZZ_CHECK(t.update_every != 0);
  return 0;
}
