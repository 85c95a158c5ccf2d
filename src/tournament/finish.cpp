#include "tournament/finish.h"

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "record/fatal_stop.h"
#include "results/match_log.h"
#include "results/report.h"
#include "results/screen.h"
#include "results/standings.h"

void final_results(Tournament& t, const ModeProfile& profile) {
  if (!t.counter_command.empty()) run_counter_command(t);
  end_progress();
  clear_screen();
  write_standings(t, stdout, final_ranks_on_screen(), 0);

  std::string text = standings_text(t, kEveryRow, 0);
  std::FILE* file = std::fopen("scores.txt", "w");
  const bool opened = file != nullptr;
  bool saved = opened;
  if (opened) {
    saved = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The save is deleted once the results are in: they must outlast a power cut first.
    saved = saved && sync_file(file);
    saved = std::fclose(file) == 0 && saved;
    saved = saved && sync_folder_of("scores.txt");
  }
  if (!saved) {
    if (opened) std::remove("scores.txt");  // a cut-off table must not pass for the results
    std::fputs("Risultati non salvati!\n", stdout);
    abort_tournament(t);
  }
  std::fputs("\n\n I risultati sono stati salvati nel file SCORES.TXT\n", stdout);
  write_report(t, profile);
  if (!t.update_file.empty()) remove_if_regular_file(t.update_file);  // never a device
}
