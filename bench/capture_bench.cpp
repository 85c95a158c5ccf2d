// Reading a long capture: the face-to-face mode can play 9999 matches in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "results/capture.h"
#include "tournament/commit_run.h"

namespace {

// About `bytes` of engine-like output: a progress block per match, then the robots' totals.
std::string engine_capture(std::size_t bytes, int robots) {
  std::string text = "CROBOTS engine, tournament run\n";
  char line[128];
  for (int match = 1; text.size() < bytes; ++match) {
    std::snprintf(line, sizeof line, "Match %6d: cycles %7d\n", match, 1000 + match % 180000);
    text += line;
    for (int r = 0; r < robots; ++r) {
      std::snprintf(line, sizeof line, "  robot%d.r      damage=%3d%%  status=%s\n", r,
                    (match * 7 + r * 13) % 101, (match + r) % 3 ? "dead" : "alive");
      text += line;
    }
  }
  for (int r = 0; r < robots; ++r) {
    std::snprintf(line, sizeof line, "robot%d.r: points=%d matches=9999 wins=%d ties=%d\n", r,
                  3000 + r, 2500 + r, 400 + r);
    text += line;
  }
  return text;
}

const std::string& capture_text() {
  static const std::string text = engine_capture(50u << 20, 2);
  return text;
}

void BM_ReadCaptureInMemory(benchmark::State& state) {
  std::string text = capture_text();
  for (auto _ : state) {
    std::FILE* stream = fmemopen(text.data(), text.size(), "r");
    bool error = false;
    benchmark::DoNotOptimize(read_capture(stream, kFaceToFaceMode, error));
    std::fclose(stream);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadCaptureInMemory)->Unit(benchmark::kMillisecond);

void BM_ReadCaptureFile(benchmark::State& state) {
  const std::string& text = capture_text();
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
  for (auto _ : state) {
    std::rewind(file);
    bool error = false;
    benchmark::DoNotOptimize(read_capture(file, kFourRobotMode, error));
  }
  std::fclose(file);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadCaptureFile)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One run of ten matches of four robots in the real engines' layout, as the capture L holds it
// after every run; trailer is what the engine prints after the last block.
std::string ten_matches(const std::string& trailer) {
  const char* names[] = {"sniper.r", "rook.r", "counter.r", "rabbit.r"};
  std::string text;
  char line[128];
  for (int m = 1; m <= 10; ++m) {
    std::snprintf(line, sizeof line, "\nMatch %6d:  cycles = %d:\n  Survivors:\n", m, 1000 * m);
    text += line;
    std::snprintf(line, sizeof line, "   (1)%14s: damage=%% %d  \t\n", names[0], m);
    text += line;
    text += "  Cumulative score:\n";
    for (int s = 0; s < 4; ++s) {
      std::snprintf(line, sizeof line, "   (%d)%14s: wins=%d ties=%d  %s", s + 1, names[s],
                    s == 0 ? m : 0, s == 0 ? 0 : m / 2, s == 1 ? "\n" : "\t");
      text += line;
    }
    text += "\n";
  }
  return text + trailer;
}

// read_run and commit_run on a one-block capture, as after every engine run: read, checked, scored.
void score_capture(benchmark::State& state, const std::string& text) {
  std::FILE* file = std::fopen("bench-capture", "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  Tournament t;
  t.robot_count = 4;
  t.roster[0] = "sniper.r ";
  t.roster[1] = "rook.r ";
  t.roster[2] = "counter.r ";
  t.roster[3] = "rabbit.r ";
  t.matches_per_encounter = 10;
  const std::vector<uint8_t> seats = {0, 1, 2, 3};
  for (auto _ : state) {
    RunReport report = read_run(t, kFourRobotMode, seats, "bench-capture");
    if (!report.scored) state.SkipWithError("not scored");
    commit_run(t, kFourRobotMode, seats, report, "bench-capture", StandingsUpdate::Skipped);
    benchmark::DoNotOptimize(report);
  }
  std::remove("bench-capture");
}

void BM_ScoreCaptureResultsLast(benchmark::State& state) { score_capture(state, ten_matches("")); }
BENCHMARK(BM_ScoreCaptureResultsLast)->Unit(benchmark::kMicrosecond);

void BM_ScoreCaptureLinesAfterResults(benchmark::State& state) {
  score_capture(state, ten_matches("\nMatch play finished.\n\n"));
}
BENCHMARK(BM_ScoreCaptureLinesAfterResults)->Unit(benchmark::kMicrosecond);

}  // namespace
