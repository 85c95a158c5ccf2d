/*
 * Works out how long the encounters have run and carries that time, with three other facts,
 * through the save as one text line. The time is kept in milliseconds but saved in whole seconds,
 * so the writer divides by 1000 and the reader multiplies back into the earlier sittings' total,
 * to which play_ms adds the present sitting.
 */
#include "results/facts.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "platform/clock.h"

uint64_t play_ms(const Tournament& t) {
  // A start of 0 means no sitting is being timed.
  if (t.sitting_start_ms == 0) return t.play_ms_before;
  return t.play_ms_before + (monotonic_ms() - t.sitting_start_ms);
}

std::string facts_save_line(const Tournament& t) {
  const uint64_t seconds = play_ms(t) / 1000;
  // Nothing known: no line, as an older program's save.
  if (t.started_at == 0 && seconds == 0 && t.limit_first == 0 && !t.roster_from_switch) return {};
  return "E=" + std::to_string(t.started_at) + ' ' + std::to_string(seconds) + ' ' +
         std::to_string(t.limit_first) + ' ' + (t.roster_from_switch ? '1' : '0') + '\n';
}

bool read_facts_line(Tournament& t, const std::string& line) {
  if (line.size() < 2 || (line[0] != 'E' && line[0] != 'e') || line[1] != '=') return false;
  // Four decimal numbers, blank-separated, then the line end.
  uint64_t values[4];
  const char* p = line.data() + 2;
  const char* end = line.data() + line.size();
  while (end > p && (end[-1] == '\n' || end[-1] == '\r' || end[-1] == ' ')) --end;
  for (int k = 0; k < 4; ++k) {
    if (k > 0) {
      if (p == end || *p != ' ') return false;
      ++p;
    }
    // from_chars skips no blanks and takes no sign for an unsigned type, so a doubled blank, "-1"
    // or a number past 64 bits ends the reading.
    auto [stop, error] = std::from_chars(p, end, values[k]);
    if (error != std::errc() || stop == p) return false;
    p = stop;
  }
  if (p != end || values[0] > INT64_MAX || values[2] > INT16_MAX || values[3] > 1) return false;
  t.started_at = static_cast<int64_t>(values[0]);
  if (values[1] > UINT64_MAX / 1000) return false;
  t.play_ms_before = values[1] * 1000;
  t.limit_first = static_cast<int16_t>(values[2]);
  t.roster_from_switch = values[3] == 1;
  return true;
}
