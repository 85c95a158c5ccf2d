#include "tournament/roster_check.h"

#include <algorithm>
#include <cstdio>

#include "engine/dos_names.h"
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

void refuse_robots_dos_cannot_take(Tournament& t, const ModeProfile& profile) {
  if (!t.dos_engine) return;
  std::vector<std::string> names;
  for (int i = 0; i < t.robot_count; ++i) {
    std::string name = t.roster[i];
    if (!name.empty() && name.back() == ' ') name.pop_back();
    names.push_back(name);
  }
  std::vector<std::string> refused;
  for (const std::string& name : names)
    if (!is_dos_path(name) && std::find(refused.begin(), refused.end(), name) == refused.end())
      refused.push_back(name);
  if (!refused.empty()) {
    std::fputs(
        "Il motore e' un programma DOS, che non apre questi robot (ogni parte del percorso un "
        "nome DOS: fino a 8 caratteri, un punto e fino a 3; percorso dentro la cartella del "
        "torneo):\n",
        stdout);
    for (const std::string& name : refused) std::printf("  %s\n", name.c_str());
    std::fputs("Il torneo non e' partito e nessun file e' stato cambiato.\n", stdout);
    abort_tournament(t);
  }
  // The longest names seated together: the longest command tail the schedule can ask for.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  if (names.size() > static_cast<std::size_t>(profile.group_size))
    names.resize(static_cast<std::size_t>(profile.group_size));
  std::vector<std::string> args = {"c", "-l200000", "-m" + std::string(profile.match_digits, '0')};
  args.insert(args.end(), names.begin(), names.end());
  const std::size_t tail = dos_command_tail_length(args);
  if (tail <= kMaxDosCommandTail) return;
  std::printf(
      "Il motore DOS riceve al massimo %d caratteri dopo il suo nome: con questi robot insieme "
      "ne riceverebbe %d:\n",
      static_cast<int>(kMaxDosCommandTail), static_cast<int>(tail));
  for (const std::string& name : names) std::printf("  %s\n", name.c_str());
  std::fputs("Accorciare i loro nomi o percorsi.\n", stdout);
  std::fputs("Il torneo non e' partito e nessun file e' stato cambiato.\n", stdout);
  abort_tournament(t);
}
