#include "tournament/roster_check.h"

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "record/fatal_stop.h"

std::vector<std::string> unreadable_robots(const Tournament& t) {
  std::vector<std::string> unreadable;
  for (int i = 0; i < t.robot_count; ++i) {
    std::string name = t.roster[i];
    if (!name.empty() && name.back() == ' ') name.pop_back();
    if (is_readable_file(name)) continue;
    if (std::find(unreadable.begin(), unreadable.end(), name) == unreadable.end())
      unreadable.push_back(name);
  }
  return unreadable;
}

void refuse_unreadable_robots(Tournament& t) {
  const std::vector<std::string> unreadable = unreadable_robots(t);
  if (unreadable.empty()) return;
  std::fputs("Questi file di robot mancano o non si possono leggere:\n", stdout);
  for (const std::string& name : unreadable) std::printf("  %s\n", name.c_str());
  std::fputs("Il torneo non e' partito e nessun file e' stato cambiato.\n", stdout);
  abort_tournament(t);
}
