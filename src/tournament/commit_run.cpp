#include "tournament/commit_run.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/files.h"
#include "record/fatal_stop.h"
#include "results/history.h"
#include "results/match_log.h"
#include "results/pairs.h"
#include "results/report.h"
#include "results/screen.h"
#include "results/standings.h"

namespace {

// Who beat whom, beside the scoreboard: the same figures, for every pair of the seats.
void add_scored_run_to_pairs(Tournament& t, const std::vector<uint8_t>& seats,
                             const std::vector<SeatResult>& results) {
  std::vector<int> wins, ties;
  for (std::size_t s = 0; s < seats.size(); ++s) {
    wins.push_back(results[s].wins);
    ties.push_back(results[s].ties);
  }
  add_run_to_pairs(t, seats, t.matches_per_encounter, wins, ties);
}

// The counter, then the standings where the user reads them, then what keeps them over time.
void update_standings(Tournament& t, const ModeProfile& profile) {
  if (!t.counter_command.empty()) run_counter_command(t);
  if (!t.update_file.empty()) {
    if (!rewrite_file(t.update_file, standings_text(t, kEveryRow, t.encounter_count))) {
      std::fputs("Errore nella scrittura dei risultati\n", stdout);
      abort_tournament(t);
    }
  } else {
    clear_screen();
    goto_xy(1, 1);
    show_standings(t);
  }
  record_standings(t);
  write_live_report_if_due(t, profile);
}

}  // namespace

void commit_run(Tournament& t, const ModeProfile& profile, const std::vector<uint8_t>& seats,
                const RunReport& report, const std::string& capture, StandingsUpdate update) {
  if (t.log_mode != LogMode::Off) {
    if (report.log_held)
      append_to_log(t, report.log_text.data(), report.log_text.size());
    else
      append_capture_to_log(t, capture);
  }

  for (std::size_t s = 0; s < seats.size(); ++s) {
    ScoreEntry& entry = t.scoreboard[seats[s]];
    entry.games += t.matches_per_encounter;
    entry.wins += report.results[s].wins;
    entry.ties += report.results[s].ties;
  }
  add_scored_run_to_pairs(t, seats, report.results);

  if (update == StandingsUpdate::Due) update_standings(t, profile);
  goto_xy(1, profile.cursor_row);
  progress_after_run(t);
}
