#include "results/standings.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "results/match_log.h"
#include "results/report.h"
#include "results/screen.h"
#include "tournament/fatal_stop.h"

namespace {

// Appends printf-formatted text to out.
__attribute__((format(printf, 2, 3))) void append_format(std::string& out, const char* format,
                                                         ...) {
  char small[160];
  std::va_list args;
  va_start(args, format);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) return;
  if (static_cast<std::size_t>(length) < sizeof small) {
    out.append(small, static_cast<std::size_t>(length));
    return;
  }
  // A long robot name: format again into room of the right size.
  std::size_t old_size = out.size();
  out.resize(old_size + static_cast<std::size_t>(length) + 1);
  va_start(args, format);
  std::vsnprintf(out.data() + old_size, static_cast<std::size_t>(length) + 1, format, args);
  va_end(args);
  out.resize(old_size + static_cast<std::size_t>(length));
}

}  // namespace

float efficiency(const ScoreEntry& entry) {
  if (entry.games == 0) return -1.0f;
  double points = static_cast<double>(entry.wins) + static_cast<double>(entry.ties) / 3.0;
  return static_cast<float>(points * 100.0 / static_cast<double>(entry.games));
}

std::vector<int> rank_order(const Tournament& t) {
  const int n = t.robot_count;
  std::vector<float> eff(static_cast<std::size_t>(n > 0 ? n : 0));
  std::vector<int> order(eff.size());
  for (int i = 0; i < n; ++i) {
    eff[i] = efficiency(t.scoreboard[i]);
    order[i] = i;
  }
  // This exchange sort decides the order of equal efficiencies; another sort would change it.
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j)
      if (eff[order[i]] < eff[order[j]]) std::swap(order[i], order[j]);
  return order;
}

std::string standings_text(const Tournament& t, int row_limit, uint32_t encounter_total) {
  std::string out;
  if (encounter_total == 0) {
    out = " Risultati finali:\n";
  } else {
    uint32_t done = t.current + t.played_before + 1;
    uint32_t whole = encounter_total + t.played_before;
    auto percent = static_cast<uint32_t>(static_cast<uint64_t>(done) * 100u / whole);
    append_format(out, " Risultati dopo %u incontri su %u (%u %%):\n", done, whole, percent);
  }
  out += "Pos                     Robot   - partite - vinte - patte -  eff.%";
  std::vector<int> order = rank_order(t);
  for (int i = 0; i < static_cast<int>(order.size()) && i < row_limit; ++i) {
    const int r = order[i];
    const ScoreEntry& entry = t.scoreboard[r];
    const char* name = t.roster[r].c_str();
    if (entry.games != 0)
      append_format(out, "\n%2d%32s %4d   %6d   %5d    %6.2f", i + 1, name, entry.games, entry.wins,
                    entry.ties, static_cast<double>(efficiency(entry)));
    else
      append_format(out, "\n%2d%32s", i + 1, name);
  }
  return out;
}

void write_standings(const Tournament& t, std::FILE* stream, int row_limit,
                     uint32_t encounter_total) {
  std::string text = standings_text(t, row_limit, encounter_total);
  std::fwrite(text.data(), 1, text.size(), stream);
}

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
    saved = std::fclose(file) == 0 && saved;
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
