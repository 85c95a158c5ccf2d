// Writing the standings screen, as at every update.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "results/standings.h"

namespace {

void BM_WriteStandings(benchmark::State& state) {
  Tournament t;
  t.robot_count = static_cast<int16_t>(state.range(0));
  for (int r = 0; r < t.robot_count; ++r) {
    t.roster[r] = "robots/robot" + std::to_string(r) + ".r ";
    // The remainders make the second and third figures wrap instead of rising with r: robot 27
    // gets 999, robot 28 gets 36.
    t.scoreboard[r] = {1000 + r, (r * 37) % 1000, (r * 11) % 200};
  }
  // The number of groups of four among 24 robots, 24*23*22*21/24; the 256-robot run keeps it too.
  t.encounter_count = 10626;
  t.current = 5000;
  std::FILE* null_stream = std::fopen("/dev/null", "w");
  for (auto _ : state) write_standings(t, null_stream, 100, t.encounter_count);
  std::fclose(null_stream);
}
BENCHMARK(BM_WriteStandings)->Arg(24)->Arg(256);

}  // namespace
