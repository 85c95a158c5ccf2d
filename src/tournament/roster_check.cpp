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

std::vector<std::string> overlong_robot_names(const Tournament& t) {
  constexpr std::size_t kLongestName = 13;
  std::vector<std::string> overlong;
  for (int i = 0; i < t.robot_count; ++i) {
    std::string name = t.roster[i];
    if (!name.empty() && name.back() == ' ') name.pop_back();
    const std::size_t slash = name.rfind('/');
    // The engine prints the name from its last '/' on, that '/' included.
    const std::size_t length = slash == std::string::npos ? name.size() : name.size() - slash;
    if (length <= kLongestName) continue;
    if (std::find(overlong.begin(), overlong.end(), name) == overlong.end())
      overlong.push_back(name);
  }
  return overlong;
}

void refuse_overlong_robot_names(Tournament& t) {
  const std::vector<std::string> overlong = overlong_robot_names(t);
  if (overlong.empty()) return;
  std::fputs(
      "Questi robot hanno un nome troppo lungo per il motore: al massimo 13 caratteri,\n"
      "contando la / davanti al nome di un robot in una cartella:\n",
      stdout);
  for (const std::string& name : overlong) std::printf("  %s\n", name.c_str());
  std::fputs("Il torneo non e' partito e nessun file e' stato cambiato.\n", stdout);
  abort_tournament(t);
}
