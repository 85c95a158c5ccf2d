// Feeds any bytes to the save file reader. The first byte chooses how it is called, the rest
// is the file:
//   bit 0  face-to-face mode instead of the four-robot mode
//   bit 1  the switches -r, -m, -x and -t given before, which resuming must undo
// A refusal (ProcessExit) is a defined outcome; anything else that leaves the reader, a
// sanitizer report or a broken promise below is a fault. A file the reader takes must also come
// back the same when it is written again and read back, check line and all.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "platform/exit.h"
#include "platform/random.h"
#include "record/tournament.h"
#include "results/pairs.h"
#include "tournament/save_file.h"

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
  // The standings count the whole tournament in 32 bits: that count must not wrap.
  FUZZ_CHECK(uint64_t{t.played_before} + t.encounter_count <= UINT32_MAX);
  FUZZ_CHECK(t.resumed_log_length >= -1);

  // Written again as the encounter loop would hold it (repeat runs converted, nothing run yet)
  // and read back, it gives the same tournament.
  if (t.repetitions == 0) {
    t.repetitions = t.matches_per_encounter;
    t.matches_per_encounter = 1;
  }
  const uint32_t generator = random_state();  // as the save left it
  const std::string text = save_file_text(t, profile, 0, generator);
  Tournament u;
  u.schedule.assign(42505, 0);
  const bool taken = read_or_refuse(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                    [&](std::FILE* file) { read_save_file(u, file, profile); });
  FUZZ_CHECK(taken);
  if (u.repetitions == 0) {
    u.repetitions = u.matches_per_encounter;
    u.matches_per_encounter = 1;
  }
  FUZZ_CHECK(u.robot_count == t.robot_count);
  FUZZ_CHECK(u.matches_per_encounter == t.matches_per_encounter);
  FUZZ_CHECK(u.repetitions == t.repetitions);
  for (int i = 0; i < t.robot_count; ++i) {
    FUZZ_CHECK(u.roster[i] == t.roster[i]);
    FUZZ_CHECK(u.scoreboard[i].games == t.scoreboard[i].games);
    FUZZ_CHECK(u.scoreboard[i].wins == t.scoreboard[i].wins);
    FUZZ_CHECK(u.scoreboard[i].ties == t.scoreboard[i].ties);
  }
  FUZZ_CHECK(u.encounter_count == t.encounter_count);
  for (uint64_t i = 0; i < seats; ++i) FUZZ_CHECK(u.schedule[i] == t.schedule[i]);
  FUZZ_CHECK(u.played_before == t.played_before);
  FUZZ_CHECK(u.update_every == t.update_every);
  FUZZ_CHECK(u.update_file == t.update_file);
  FUZZ_CHECK(u.counter_command == t.counter_command);
  FUZZ_CHECK(u.log_mode == t.log_mode);
  FUZZ_CHECK(u.seed == t.seed);
  for (int row = 0; row < t.robot_count; ++row)
    for (int column = 0; column < t.robot_count; ++column) {
      const PairEntry a = pair_entry(t, row, column), b = pair_entry(u, row, column);
      FUZZ_CHECK(a.games == b.games && a.wins == b.wins && a.ties == b.ties);
    }
  FUZZ_CHECK(u.started_at == t.started_at);
  FUZZ_CHECK(u.play_ms_before == t.play_ms_before);
  FUZZ_CHECK(u.limit_first == t.limit_first);
  FUZZ_CHECK(u.roster_from_switch == t.roster_from_switch);
  FUZZ_CHECK(random_state() == generator);
  return 0;
}
