// Reading a long capture: the face-to-face mode can play 9999 matches in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "results/capture.h"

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
