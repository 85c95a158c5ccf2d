#include "results/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// 99999:59:59: a longer estimate says nothing more and would widen the line.
constexpr uint64_t kMostSecondsShown = 99999ull * 3600 + 59 * 60 + 59;

}  // namespace

ProgressFigures progress_figures(const ProgressCounts& counts) {
  ProgressFigures figures;
  const uint64_t per_encounter = std::max<uint64_t>(counts.runs_per_encounter, 1);
  const uint64_t runs_here = counts.encounters_here * per_encounter;
  const uint64_t runs_done = std::min(counts.runs_done, runs_here);
  figures.encounters_done = counts.played_before + runs_done / per_encounter;
  figures.encounters_total = counts.played_before + counts.encounters_here;
  figures.percent =
      figures.encounters_total == 0
          ? 100
          : static_cast<uint32_t>(figures.encounters_done * 100 / figures.encounters_total);
  figures.rate_known = runs_done > 0 && counts.elapsed_ms > 0;
  if (!figures.rate_known) return figures;
  const double seconds = static_cast<double>(counts.elapsed_ms) / 1000.0;
  figures.runs_per_second = static_cast<double>(runs_done) / seconds;
  // Worked out in floating point: runs left times milliseconds overflows 64 bits in a huge
  // tournament.
  const double left =
      std::ceil(static_cast<double>(runs_here - runs_done) / figures.runs_per_second);
  figures.seconds_left = left >= static_cast<double>(kMostSecondsShown)
                             ? kMostSecondsShown
                             : static_cast<uint64_t>(left);
  return figures;
}

std::string hours_minutes_seconds(uint64_t seconds) {
  seconds = std::min(seconds, kMostSecondsShown);
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

std::string progress_text(const ProgressFigures& figures) {
  char rate[32] = "--";
  // A slow engine (long matches) runs less than once a second: three decimals still tell.
  if (figures.rate_known)
    std::snprintf(rate, sizeof rate, figures.runs_per_second >= 1 ? "%.1f" : "%.3f",
                  figures.runs_per_second);
  const std::string left =
      figures.rate_known ? hours_minutes_seconds(figures.seconds_left) : "--:--:--";
  char text[160];
  std::snprintf(text, sizeof text, "Incontri %llu su %llu (%u %%) - %s esecuzioni/s - fine tra %s",
                static_cast<unsigned long long>(figures.encounters_done),
                static_cast<unsigned long long>(figures.encounters_total), figures.percent, rate,
                left.c_str());
  return text;
}

std::string fit_to_columns(const std::string& text, int columns) {
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  return text.substr(0, std::min(room, text.size()));
}

std::string progress_line(const ProgressFigures& figures, int columns, const std::string& warning) {
  const std::string after = warning.empty() ? "" : " - " + warning;
  const std::string full = progress_text(figures) + after;
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  if (full.size() <= room) return full;
  // A narrow terminal keeps what an organiser looks for: how far, and the time left.
  const std::string left =
      figures.rate_known ? hours_minutes_seconds(figures.seconds_left) : "--:--:--";
  char compact[96];
  std::snprintf(compact, sizeof compact, "%llu/%llu (%u %%) fine tra %s",
                static_cast<unsigned long long>(figures.encounters_done),
                static_cast<unsigned long long>(figures.encounters_total), figures.percent,
                left.c_str());
  if (std::strlen(compact) + after.size() <= room) return compact + after;
  std::snprintf(compact, sizeof compact, "%u%% %s", figures.percent, left.c_str());
  return fit_to_columns(compact + after, columns);
}
