#include "results/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Progress, Figures) {
  struct Case {
    const char* name;
    ProgressCounts counts;
    uint64_t done, total;
    uint32_t percent;
    bool rate_known;
    double rate;
    uint64_t seconds_left;
  } cases[] = {
      {"before the first run", {0, 35, 1, 0, 0}, 0, 35, 0, false, 0, 0},
      {"runs done, no time measured yet", {0, 35, 1, 3, 0}, 3, 35, 8, false, 0, 0},
      {"five of 35 in two seconds", {0, 35, 1, 5, 2000}, 5, 35, 14, true, 2.5, 12},
      // 30 runs left at 3 runs a second: 10 s; at 7 runs in 3 s, 28 runs left take 12 s.
      {"the time left is rounded up", {0, 35, 1, 7, 3000}, 7, 35, 20, true, 7.0 / 3, 12},
      {"all done", {0, 35, 1, 35, 7000}, 35, 35, 100, true, 5, 0},
      {"a resume counts the encounters played before", {20, 15, 1, 1, 500}, 21, 35, 60, true, 2, 7},
      // Five runs an encounter: 12 runs are two whole encounters; 38 runs left at 4 a second.
      {"repeat runs", {0, 10, 5, 12, 3000}, 2, 10, 20, true, 4, 10},
      {"no run per encounter counts as one", {0, 10, 0, 4, 1000}, 4, 10, 40, true, 4, 2},
      {"more runs than this start has count as all", {0, 2, 1, 9, 1000}, 2, 2, 100, true, 2, 0},
      {"an empty schedule is done", {0, 0, 1, 0, 0}, 0, 0, 100, false, 0, 0},
      // Every four-robot encounter of 256 robots, in repeat runs of 32767: 5.7e12 runs, whose
      // count times the milliseconds would not fit 64 bits; the estimate stops at 99999:59:59.
      {"a huge tournament",
       {0, 174792640, 32767, 1000, 3600000},
       0,
       174792640,
       0,
       true,
       1000.0 / 3600,
       99999ull * 3600 + 59 * 60 + 59},
      {"a huge tournament near its end",
       {174792639, 1, 1, 0, 0},
       174792639,
       174792640,
       99,
       false,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressFigures f = progress_figures(c.counts);
    EXPECT_EQ(f.encounters_done, c.done);
    EXPECT_EQ(f.encounters_total, c.total);
    EXPECT_EQ(f.percent, c.percent);
    EXPECT_EQ(f.rate_known, c.rate_known);
    EXPECT_DOUBLE_EQ(f.runs_per_second, c.rate);
    EXPECT_EQ(f.seconds_left, c.seconds_left);
  }
}

TEST(Progress, HoursMinutesSeconds) {
  struct Case {
    uint64_t seconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {59, "00:00:59"},
      {60, "00:01:00"},
      {3599, "00:59:59"},
      {3600, "01:00:00"},
      {86399, "23:59:59"},
      {86400, "24:00:00"},
      {359999, "99:59:59"},
      {360000, "100:00:00"},
      {359999999, "99999:59:59"},
      {360000000, "99999:59:59"},
      {UINT64_MAX, "99999:59:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(hours_minutes_seconds(c.seconds), c.text);
  }
}

TEST(Progress, Text) {
  struct Case {
    const char* name;
    ProgressCounts counts;
    const char* text;
  } cases[] = {
      {"before the first run",
       {0, 35, 1, 0, 0},
       "Incontri 0 su 35 (0 %) - -- esecuzioni/s - fine tra --:--:--"},
      {"under way",
       {0, 35, 1, 5, 2000},
       "Incontri 5 su 35 (14 %) - 2.5 esecuzioni/s - fine tra 00:00:12"},
      {"a slow engine",
       {0, 10626, 1, 1, 20000},
       "Incontri 1 su 10626 (0 %) - 0.050 esecuzioni/s - fine tra 59:01:40"},
      {"one run a second",
       {0, 20, 1, 4, 4000},
       "Incontri 4 su 20 (20 %) - 1.0 esecuzioni/s - fine tra 00:00:16"},
      {"a fast engine",
       {0, 10626, 1, 10000, 2000},
       "Incontri 10000 su 10626 (94 %) - 5000.0 esecuzioni/s - fine tra 00:00:01"},
      {"a huge tournament",
       {0, 174792640, 32767, 1000, 3600000},
       "Incontri 0 su 174792640 (0 %) - 0.278 esecuzioni/s - fine tra 99999:59:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(progress_text(progress_figures(c.counts)), c.text);
  }
}

TEST(Progress, FitToColumnsStaysOutOfTheLastColumn) {
  const std::string text = "Incontri 5 su 35";
  struct Case {
    int columns;
    std::string fitted;
  } cases[] = {
      {80, text}, {17, text}, {16, "Incontri 5 su 3"}, {10, "Incontri "}, {2, "I"}, {1, ""},
      {0, ""},    {-3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(fit_to_columns(text, c.columns), c.fitted);
  }
}

TEST(Progress, ANarrowTerminalKeepsTheTimeLeft) {
  const ProgressFigures figures = progress_figures({0, 35, 1, 5, 1000});
  const std::string full = progress_text(figures);
  struct Case {
    int columns;
    std::string line;
  } cases[] = {
      {80, full},
      {static_cast<int>(full.size()) + 1, full},
      {static_cast<int>(full.size()), "5/35 (14 %) fine tra 00:00:06"},
      {30, "5/35 (14 %) fine tra 00:00:06"},
      {29, "14% 00:00:06"},
      {13, "14% 00:00:06"},
      {8, "14% 00:"},
      {1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(progress_line(figures, c.columns), c.line);
  }
  EXPECT_EQ(progress_line(progress_figures({0, 35, 1, 0, 0}), 30), "0/35 (0 %) fine tra --:--:--");
}

TEST(Progress, AWarningFollowsTheFiguresWhichShortenFirst) {
  const ProgressFigures figures = progress_figures({0, 35, 1, 5, 1000});
  const std::string full = progress_text(figures);
  const std::string warning = "autosalvataggio non riuscito: disco pieno";
  const std::string after = " - " + warning;
  const int compact = static_cast<int>(std::string("5/35 (14 %) fine tra 00:00:06").size());
  struct Case {
    int columns;
    std::string line;
  } cases[] = {
      {200, full + after},
      {static_cast<int>((full + after).size()) + 1, full + after},
      {static_cast<int>((full + after).size()), "5/35 (14 %) fine tra 00:00:06" + after},
      {compact + static_cast<int>(after.size()) + 1, "5/35 (14 %) fine tra 00:00:06" + after},
      {compact + static_cast<int>(after.size()), "14% 00:00:06" + after},
      {20, "14% 00:00:06 - auto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(progress_line(figures, c.columns, warning), c.line);
  }
}

}  // namespace
