// The rating's fit, and the whole report page around it, as each page write of a large
// tournament runs them: the page is written at most every 10 seconds, and at the end.
#include <benchmark/benchmark.h>

#include <string>

#include "results/pairs.h"
#include "results/rating.h"
#include "results/report.h"

namespace {

// n robots, every pair of which met in 40 matches, the robot of lower index a little stronger.
Tournament rated_tournament(int n) {
  Tournament t;
  t.robot_count = static_cast<int16_t>(n);
  t.matches_per_encounter = 10;
  for (int r = 0; r < n; ++r) {
    t.roster[r] = "robots/robot" + std::to_string(r) + ".r ";
    for (int s = 0; s < n; ++s) {
      if (s == r) continue;
      const int wins = 10 + (s - r) * 10 / n + (r * 7 + s * 3) % 5, ties = (r + s) % 4;
      pair_entry_to_change(t, r, s) = {40, wins, ties};
      t.scoreboard[r].games += 40;
      t.scoreboard[r].wins += wins;
      t.scoreboard[r].ties += ties;
    }
  }
  t.encounter_count = 1;
  t.current = 1;
  return t;
}

void BM_FitRatings(benchmark::State& state) {
  const Tournament t = rated_tournament(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(fit_ratings(t));
}
BENCHMARK(BM_FitRatings)->Arg(24)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_ReportPage(benchmark::State& state) {
  const Tournament t = rated_tournament(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(report_html(t, kFourRobotMode));
}
BENCHMARK(BM_ReportPage)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
