#include "tournament/schedule.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "platform/clock.h"
#include "platform/error_reason.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/translation.h"
#include "record/fatal_stop.h"
#include "tournament/command_file.h"
#include "tournament/own_files.h"
#include "tournament/roster_check.h"
#include "tournament/usage.h"

namespace {

/// Closes the command file on every way out of new_tournament, a fatal stop included.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

/// Makes room in the schedule for count encounters of group_size seats.
void reserve_encounters(Tournament& t, uint64_t count, int group_size) {
  uint64_t bytes = count * static_cast<uint64_t>(group_size);
  if (t.schedule.size() >= bytes) return;
  try {
    t.schedule.resize(bytes);
  } catch (const std::bad_alloc&) {
    std::printf(tr("%s\nMemoria non allocata\n"), t.title.c_str());
    abort_tournament(t);
  }
}

/// A file that ends before all its robots are named, or a -r without a name, would seat
/// nameless robots, and the engine's results would then be credited to the wrong seats.
void refuse_missing_names(Tournament& t) {
  if (t.switch_robot_given && t.roster[0] == " ") {
    std::printf(tr("Manca il nome del robot dello switch -r (scrivere -r=robot)\n"));
    abort_tournament(t);
  }
  const int first = t.switch_robot_given ? 1 : 0;
  int listed = 0;
  for (int i = first; i < t.robot_count; ++i)
    if (t.roster[i] != " ") ++listed;
  if (listed >= t.robot_count - first) return;
  std::printf(tr("Il file di comando elenca %d robot invece di %d\n"), listed,
              t.robot_count - first);
  abort_tournament(t);
}

}  // namespace

void new_tournament(Tournament& t, const ModeProfile& profile, const std::string& command_file) {
  {
    // A directory opens for reading here but holds no command file: the usage screen it is.
    const bool folder = is_directory(command_file);
    std::unique_ptr<std::FILE, FileCloser> file(folder ? nullptr : open_stream(command_file, "rb"));
    if (!file) {
      // A command file that is there but cannot be opened is no call for the usage screen.
      const int error = folder ? ENOENT : errno;
      if (error == ENOENT || error == ENOTDIR) show_usage();
      std::printf(tr("Il file di comando %s non si puo' aprire (%s)\n"), command_file.c_str(),
                  error_reason(error).c_str());
      abort_tournament(t);
    }
    read_command_file(t, file.get(), false);
    // A read that failed would make a tournament of what came before it.
    if (const int error = stream_error(file.get()); error != 0) {
      std::printf(tr("Errore nella lettura del file di comando %s (%s)\n"), command_file.c_str(),
                  error_reason(error).c_str());
      abort_tournament(t);
    }
  }
  refuse_missing_names(t);
  refuse_own_file_robots(t, command_file);  // before a missing one: it may be made later
  refuse_unreadable_robots(t);
  refuse_overlong_robot_names(t);
  refuse_robots_dos_cannot_take(t, profile);
  refuse_unsafe_update_file(t, command_file);  // before the results go: it may be the D= file
  for (int i = 0; i < t.robot_count; ++i) t.scoreboard[i] = ScoreEntry{};
  t.pairs.clear();
  t.started_at = clock_seconds();
  t.play_ms_before = 0;
  t.roster_from_switch = t.switch_robot_given;
  build_schedule(t, profile);
  if (!t.seed_given) t.seed = static_cast<uint16_t>(clock_seconds() & 0xffffu);
  random_seed(t.seed);
  if (!t.ordered) shuffle_schedule(t, profile);
  // The earlier tournament's results stay until the start has passed its checks: then
  // put_away_earlier_results moves them out of the way.
}

uint32_t four_robot_encounters(int n, int limit) {
  uint64_t total = 0;
  // Terms past k = n - 3 are empty groups; the loop stops there so that L > n adds nothing.
  for (int64_t k = 1; k <= limit && k <= n - 3; ++k)
    total += static_cast<uint64_t>((n - k) * (n - k - 1) * (n - k - 2) / 6);
  return static_cast<uint32_t>(total);
}

void build_schedule(Tournament& t, const ModeProfile& profile) {
  const int n = t.robot_count;
  const int limit = t.limit_first;
  uint64_t k = 0;
  if (profile.face_to_face) {
    uint64_t pairs = 0;
    for (int a = 0; a < limit && a < n; ++a) pairs += static_cast<uint64_t>(n - 1 - a);
    reserve_encounters(t, pairs, 2);
    for (int a = 0; a < limit; ++a)
      for (int b = a + 1; b < n; ++b, ++k) {
        t.schedule[k * 2] = static_cast<uint8_t>(a);
        t.schedule[k * 2 + 1] = static_cast<uint8_t>(b);
      }
    t.encounter_count = static_cast<uint32_t>(k);
    return;
  }
  t.encounter_count = four_robot_encounters(n, limit);
  reserve_encounters(t, t.encounter_count, 4);
  for (int a = 0; a < limit; ++a)
    for (int b = a + 1; b < n; ++b)
      for (int c = b + 1; c < n; ++c)
        for (int d = c + 1; d < n; ++d, ++k) {
          uint8_t* seats = &t.schedule[k * 4];
          seats[0] = static_cast<uint8_t>(a);
          seats[1] = static_cast<uint8_t>(b);
          seats[2] = static_cast<uint8_t>(c);
          seats[3] = static_cast<uint8_t>(d);
        }
}

void shuffle_schedule(Tournament& t, const ModeProfile& profile) {
  const uint64_t count = t.encounter_count;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t r = static_cast<uint64_t>(random_draw());
    uint64_t j = i + (r * (count - i)) / 32768;
    swap_encounters(t, static_cast<uint32_t>(i), static_cast<uint32_t>(j), profile);
  }
}

void swap_encounters(Tournament& t, uint32_t i, uint32_t j, const ModeProfile& profile) {
  const std::size_t g = static_cast<std::size_t>(profile.group_size);
  std::swap_ranges(t.schedule.begin() + i * g, t.schedule.begin() + (i + 1) * g,
                   t.schedule.begin() + j * g);
}

void shuffle_seats(Tournament& t, uint32_t k, const ModeProfile& profile) {
  const int g = profile.group_size;
  uint8_t* seats = &t.schedule[static_cast<std::size_t>(k) * g];
  for (int s = 0; s < g; ++s) {
    int other = (random_draw() * g) / 32768;
    std::swap(seats[s], seats[other]);
  }
}
