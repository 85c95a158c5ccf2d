// Feeds any bytes to the command file reader. The first byte chooses how it is called, the
// rest is the file:
//   bit 0  resume mode (the header of a save file) instead of a new tournament
//   bit 1  switch -r given       bit 2  switch -m given       bit 3  switch -l given
// A refusal (ProcessExit) is a defined outcome; anything else that leaves the reader, a
// sanitizer report or a broken promise below is a fault.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "platform/exit.h"
#include "record/tournament.h"
#include "tournament/command_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t how = data[0];
  const bool resume = how & 1;
  Tournament t;
  if (how & 2) {
    t.roster[0] = "champ.r ";
    t.switch_robot_given = true;
  }
  if (how & 4) {
    t.switch_matches_given = true;
    t.switch_matches = 7;
  }
  if (how & 8) t.limit_first = 3;

  if (!read_or_refuse(data + 1, size - 1,
                      [&](std::FILE* stream) { read_command_file(t, stream, resume); }))
    return 0;

  FUZZ_CHECK(t.robot_count <= kMaxRobots);
  FUZZ_CHECK(t.roster.size() == static_cast<size_t>(kMaxRobots));
  FUZZ_CHECK(t.scoreboard.size() == static_cast<size_t>(kMaxRobots));
  // Every name read carries its one trailing blank.
  for (int i = 0; i < t.robot_count; ++i)
    FUZZ_CHECK(!t.roster[i].empty() && t.roster[i].back() == ' ');
  FUZZ_CHECK(t.update_every != 0);
  if (resume) {
    FUZZ_CHECK(!t.switch_matches_given && !t.switch_robot_given);
    FUZZ_CHECK(t.repetitions == 1 && t.log_mode == LogMode::Off);
  } else {
    // The limit ends up within the roster, or negative, and is never left unset.
    FUZZ_CHECK(t.limit_first <= t.robot_count);
    FUZZ_CHECK(t.limit_first != 0 || t.robot_count == 0);
    if (how & 4) FUZZ_CHECK(t.matches_per_encounter == 7);
  }
  return 0;
}
