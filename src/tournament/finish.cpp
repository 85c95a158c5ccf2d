#include "tournament/finish.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "record/fatal_stop.h"
#include "results/facts.h"
#include "results/match_log.h"
#include "results/report.h"
#include "results/screen.h"
#include "results/standings.h"

void final_results(Tournament& t, const ModeProfile& profile) {
  if (!t.counter_command.empty()) run_counter_command(t);
  end_progress();
  clear_screen();
  write_standings(t, stdout, final_ranks_on_screen(), kFinalStandings);

  // The save is deleted once the results are in: they must outlast a power cut first, and a
  // cut-off table must never pass for them.
  if (!replace_file_safely("scores.txt", standings_text(t, kEveryRow, kFinalStandings))) {
    std::fputs("Risultati non salvati!\n", stdout);
    abort_tournament(t);
  }
  std::fputs("\n\n I risultati sono stati salvati nel file SCORES.TXT\n", stdout);
  // The report's facts: the end, and the play time of the whole tournament.
  t.ended_at = clock_seconds();
  t.play_ms_before = play_ms(t);
  t.sitting_start_ms = 0;
  write_report(t, profile);
  if (!t.update_file.empty()) remove_if_regular_file(t.update_file);  // never a device
}
