// The save and the resume of a large tournament, each timed in a process of its own, with the
// peak memory it reached.
//
// Usage: save_resume_bench save ROBOTS [LOG_MIB]
//                                        every group of four of ROBOTS robots in the schedule,
//                                        saved after its first encounter into incontri.dat; with
//                                        LOG_MIB, a match log torneo.log that holds that many MiB
//                                        of runs written since the last save, not yet synced
//        save_resume_bench resume        incontri.dat read back as a resume reads it
// Prints one line of key=value pairs: the encounters, the schedule's bytes, the seconds taken,
// the resident memory before and at the peak, in MiB.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/exit.h"
#include "record/tournament.h"
#include "tournament/save_file.h"

namespace {

/// Resident memory of this process now, in MiB (from /proc/self/statm).
double resident_mib() {
  long pages_total = 0, pages_resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm || std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) std::abort();
  std::fclose(statm);
  return static_cast<double>(pages_resident) * 4096.0 / (1024.0 * 1024.0);
}

/// The highest resident memory this process reached, in MiB.
double peak_mib() {
  rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) std::abort();
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

/// Every group of four robots, in generation order.
void fill_schedule(Tournament& t, int robots) {
  t.robot_count = static_cast<int16_t>(robots);
  t.matches_per_encounter = 10;
  for (int i = 0; i < robots; ++i) t.roster[i] = "robot" + std::to_string(i) + ".r ";
  const uint64_t n = static_cast<uint64_t>(robots);
  const uint64_t groups = n * (n - 1) * (n - 2) * (n - 3) / 24;
  t.schedule.assign(groups * 4, 0);
  uint8_t* seat = t.schedule.data();
  for (int a = 0; a < robots; ++a)
    for (int b = a + 1; b < robots; ++b)
      for (int c = b + 1; c < robots; ++c)
        for (int d = c + 1; d < robots; ++d) {
          *seat++ = static_cast<uint8_t>(a);
          *seat++ = static_cast<uint8_t>(b);
          *seat++ = static_cast<uint8_t>(c);
          *seat++ = static_cast<uint8_t>(d);
        }
  t.encounter_count = static_cast<uint32_t>(groups);
  for (int i = 0; i < robots; ++i) t.scoreboard[i] = {10, i % 7, i % 3};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (std::strcmp(argv[1], "save") == 0 && argc < 3)) {
    std::fprintf(stderr, "usage: save_resume_bench save ROBOTS [LOG_MIB] | resume\n");
    return 2;
  }
  Tournament t;
  const bool save = std::strcmp(argv[1], "save") == 0;
  if (save) fill_schedule(t, std::atoi(argv[2]));
  const long log_mib = save && argc > 3 ? std::atol(argv[3]) : 0;
  if (log_mib > 0) {
    // Runs logged as the loop logs them: written and flushed, left to the system to write out.
    t.log_mode = LogMode::Append;
    t.log = std::fopen(kFourRobotMode.log_file, "ab");
    const std::string run(1024, 'r');
    for (long k = 0; t.log && k < log_mib * 1024; ++k)
      std::fwrite(run.data(), 1, run.size(), t.log);
    if (!t.log || std::fflush(t.log) != 0) std::abort();
  }
  const double before = resident_mib();
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  if (save) {
    ok = write_save_file(t, kFourRobotMode, 1, 1);
  } else {
    t.schedule.assign(42505, 0);  // as start-up allocates it
    std::FILE* file = std::fopen(kFourRobotMode.save_file, "rb");
    try {
      ok = file != nullptr;
      if (ok) read_save_file(t, file, kFourRobotMode);
    } catch (const ProcessExit&) {
      ok = false;
    }
    if (file) std::fclose(file);
  }
  const double took = seconds_since(start);
  if (t.log) std::fclose(t.log);
  if (!ok) {
    std::fprintf(stderr, "save_resume_bench: the %s failed\n", argv[1]);
    return 1;
  }
  std::printf(
      "encounters=%u schedule_mib=%.1f seconds=%.3f resident_before_mib=%.1f peak_mib=%.1f\n",
      t.encounter_count + (save ? 0u : 1u),
      static_cast<double>(t.encounter_count) * 4.0 / (1024.0 * 1024.0), took, before, peak_mib());
  return 0;
}
