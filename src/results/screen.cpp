#include "results/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/console.h"
#include "results/progress.h"
#include "results/standings.h"

namespace {

// The progress line is drawn again after a run once this long has passed.
constexpr uint64_t kRedrawAfterMs = 250;
// The window's size is asked at most this often: a resize shows this much later at most,
// and thousands of encounters a second do not each ask the terminal.
constexpr uint64_t kSizeCheckMs = 40;

// The ranks a screen of 25 rows shows: in an update and in the final results.
constexpr int kUpdateRanks = 19;
constexpr int kFinalRanks = 24;

// What the terminal shows during the encounter loop.
struct Screen {
  bool progress_on = false;   // start_progress ran on a terminal and end_progress has not
  uint64_t started_ms = 0;    // when start_progress ran
  uint64_t runs_done = 0;     // runs whose results were taken since then
  uint64_t drawn_ms = 0;      // when the progress line was last drawn
  bool draw_due = false;      // the screen was redrawn since: the line must come back at once
  int progress_row = 0;       // the row the line stands on; 0 when none does
  ScreenSize laid_out;        // the window's size when the screen was last laid out
  uint64_t sized_ms = 0;      // when redraw_after_resize last asked the window's size
  bool standings_on = false;  // standings stand on the screen, and `standings` holds them
  std::string standings;      // every rank of the standings last shown, for a redraw
  std::string warning;        // what the line tells after its figures, until it is taken back
};

Screen screen;

// Writes text on standard output whole, whatever bytes it holds.
void write_text(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void draw_progress(const Tournament& t) {
  const uint64_t now = monotonic_ms();
  const ScreenSize size = screen_size();
  // After a resize the line moves to the new last row; the old one is cleared if still there.
  if (screen.progress_row != 0 && screen.progress_row < size.rows)
    erase_status_line(screen.progress_row);
  ProgressCounts counts;
  counts.played_before = t.played_before;
  counts.encounters_here = t.encounter_count;
  counts.runs_per_encounter = static_cast<uint64_t>(std::max<int>(t.repetitions, 1));
  counts.runs_done = screen.runs_done;
  counts.elapsed_ms = now - screen.started_ms;
  show_status_line(size.rows,
                   progress_line(progress_figures(counts), size.columns, screen.warning));
  screen.progress_row = size.rows;
  screen.drawn_ms = now;
  screen.draw_due = false;
}

}  // namespace

int update_ranks_for_rows(int rows) { return std::max(kUpdateRanks, rows - 25 + kUpdateRanks); }

// Header, titles, the ranks, an empty line, the closing message and the line after it.
int final_ranks_for_rows(int rows) { return std::max(kFinalRanks, rows - 5); }

int final_ranks_on_screen() {
  return screen_is_terminal() ? final_ranks_for_rows(screen_size().rows) : kFinalRanks;
}

std::string first_ranks(const std::string& standings, int ranks) {
  // The header ends in a line end and rank k begins with one: the (k + 1)th of the text.
  std::size_t from = 0;
  for (int line_end = 0;; ++line_end) {
    std::size_t at = standings.find('\n', from);
    if (at == std::string::npos) return standings;
    if (line_end == ranks + 1) return standings.substr(0, at);
    from = at + 1;
  }
}

void show_standings(const Tournament& t) {
  if (!screen_is_terminal()) {
    write_standings(t, stdout, kUpdateRanks, t.encounter_count);
    return;
  }
  screen.standings = standings_text(t, t.robot_count, t.encounter_count);
  screen.standings_on = true;
  screen.laid_out = screen_size();
  screen.draw_due = true;
  screen.progress_row = 0;  // the screen was cleared for the table
  write_text(first_ranks(screen.standings, update_ranks_for_rows(screen.laid_out.rows)));
}

void start_progress(const Tournament& t) {
  if (!screen_is_terminal()) return;
  static bool erased_at_exit = false;
  if (!erased_at_exit) {
    // A fatal stop ends the process without the final results: the line must not stay behind.
    std::atexit(end_progress);
    erased_at_exit = true;
  }
  screen = Screen{};
  screen.progress_on = true;
  screen.started_ms = monotonic_ms();
  screen.laid_out = screen_size();
  draw_progress(t);
}

void progress_after_run(const Tournament& t) {
  if (!screen.progress_on) return;
  ++screen.runs_done;
  if (screen.draw_due || monotonic_ms() - screen.drawn_ms >= kRedrawAfterMs) draw_progress(t);
}

void redraw_after_resize(const Tournament& t, const ModeProfile& profile) {
  if (!screen.progress_on) return;
  const uint64_t now = monotonic_ms();
  if (now - screen.sized_ms < kSizeCheckMs) return;
  screen.sized_ms = now;
  const ScreenSize size = screen_size();
  if (size == screen.laid_out) return;
  screen.laid_out = size;
  if (screen.standings_on) {
    clear_screen();
    goto_xy(1, 1);
    write_text(first_ranks(screen.standings, update_ranks_for_rows(size.rows)));
    goto_xy(1, profile.cursor_row);
    screen.progress_row = 0;
  }
  draw_progress(t);
}

void show_progress_warning(const std::string& warning) {
  if (warning == screen.warning) return;
  screen.warning = warning;
  screen.draw_due = true;
}

void end_progress() {
  if (!screen.progress_on) return;
  if (screen.progress_row != 0) erase_status_line(screen.progress_row);
  screen = Screen{};
}
