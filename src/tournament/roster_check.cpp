#include "tournament/roster_check.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "engine/command_line.h"
#include "engine/dos_names.h"
#include "platform/files.h"
#include "platform/translation.h"
#include "record/fatal_stop.h"

namespace {

// The roster's robot files that fail the test, each named once, in roster order.
template <typename Failing>
std::vector<std::string> robots_where(const Tournament& t, Failing failing) {
  std::vector<std::string> found;
  for (int i = 0; i < t.robot_count; ++i) {
    const std::string name = robot_file(t.roster[i]);
    if (failing(name) && std::find(found.begin(), found.end(), name) == found.end())
      found.push_back(name);
  }
  return found;
}

// The roster's robots beside which, or beside a folder of whose path, another entry has a name
// DOS takes for the same (A.R beside a.r): DOS may open that one in its place. Each once, in
// roster order, with the other name: "A.R (per DOS come a.r)".
std::vector<std::string> robots_dos_takes_for_another_file(const Tournament& t) {
  std::map<std::string, std::vector<std::string>> listed;  // each folder's entries, read once
  std::vector<std::string> found;
  for (int i = 0; i < t.robot_count; ++i) {
    const std::string name = robot_file(t.roster[i]);
    std::string other;
    for (std::size_t from = 0; other.empty() && from < name.size();) {
      const std::size_t end = std::min(name.find('/', from), name.size());
      const std::string part = name.substr(from, end - from);
      const std::string folder = from == 0 ? "." : name.substr(0, from - 1);
      from = end + 1;
      if (part == ".") continue;
      auto [entries, added] = listed.try_emplace(folder);
      if (added) folder_entries(folder, entries->second);
      const auto same_for_dos = [&part](const std::string& entry) {
        return entry != part && dos_file_name(entry) == dos_file_name(part);
      };
      const auto at = std::find_if(entries->second.begin(), entries->second.end(), same_for_dos);
      if (at != entries->second.end()) other = *at;
    }
    if (other.empty()) continue;
    const std::string shown = name + tr(" (per DOS come ") + other + ")";
    if (std::find(found.begin(), found.end(), shown) == found.end()) found.push_back(shown);
  }
  return found;
}

}  // namespace

void refuse_start(Tournament& t, const std::vector<std::string>& names) {
  for (const std::string& name : names) std::printf("  %s\n", name.c_str());
  std::fputs(tr("Il torneo non e' partito e nessun file e' stato cambiato.\n"), stdout);
  abort_tournament(t);
}

std::vector<std::string> unreadable_robots(const Tournament& t) {
  return robots_where(t, [](const std::string& name) { return !is_readable_file(name); });
}

void refuse_unreadable_robots(Tournament& t) {
  const std::vector<std::string> unreadable = unreadable_robots(t);
  if (unreadable.empty()) return;
  std::fputs(tr("Questi file di robot mancano o non si possono leggere:\n"), stdout);
  refuse_start(t, unreadable);
}

std::vector<std::string> overlong_robot_names(const Tournament& t) {
  constexpr std::size_t kLongestName = 13;
  return robots_where(t, [](const std::string& name) {
    const std::size_t slash = name.rfind('/');
    // The engine prints the name from its last '/' on, that '/' included.
    return (slash == std::string::npos ? name.size() : name.size() - slash) > kLongestName;
  });
}

void refuse_overlong_robot_names(Tournament& t) {
  const std::vector<std::string> overlong = overlong_robot_names(t);
  if (overlong.empty()) return;
  std::fputs(
      tr("Questi robot hanno un nome troppo lungo per il motore: al massimo 13 byte,\n"
         "contando la / davanti al nome di un robot in una cartella (una lettera accentata ne "
         "occupa 2):\n"),
      stdout);
  refuse_start(t, overlong);
}

void refuse_robots_dos_cannot_take(Tournament& t, const ModeProfile& profile) {
  if (!t.dos_engine) return;
  const std::vector<std::string> refused =
      robots_where(t, [](const std::string& name) { return !is_dos_path(name); });
  if (!refused.empty()) {
    std::fputs(
        tr("Il motore e' un programma DOS, che non apre questi robot (ogni parte del percorso un "
           "nome DOS: fino a 8 caratteri, un punto e fino a 3, soltanto lettere senza accenti, "
           "cifre e i segni !#$&'()-@^_`{}~; percorso dentro la cartella del torneo):\n"),
        stdout);
    refuse_start(t, refused);
  }
  const std::vector<std::string> alike = robots_dos_takes_for_another_file(t);
  if (!alike.empty()) {
    std::fputs(tr("Il motore e' un programma DOS, che non distingue le maiuscole dalle minuscole: "
                  "accanto a questi robot, o a una cartella del loro percorso, c'e' un altro nome "
                  "che per DOS e' lo stesso, e DOS potrebbe aprire quello al loro posto:\n"),
               stdout);
    refuse_start(t, alike);
  }
  // The longest names seated together: the longest command tail the schedule can ask for,
  // measured as every run is.
  std::vector<uint8_t> seats;
  for (int i = 0; i < t.robot_count; ++i) seats.push_back(static_cast<uint8_t>(i));
  std::stable_sort(seats.begin(), seats.end(), [&t](uint8_t a, uint8_t b) {
    return robot_file(t.roster[a]).size() > robot_file(t.roster[b]).size();
  });
  if (seats.size() > static_cast<std::size_t>(profile.group_size))
    seats.resize(static_cast<std::size_t>(profile.group_size));
  const EngineRun longest = seated_run(engine_base(profile, 0), t, seats.data(), seats.size());
  if (run_fits(longest, true)) return;
  const std::size_t tail = dos_command_tail_length(longest.args);
  std::printf(
      tr("Il motore DOS riceve al massimo %d caratteri dopo il suo nome: con questi robot insieme "
         "ne riceverebbe %d:\n"),
      static_cast<int>(kMaxDosCommandTail), static_cast<int>(tail));
  for (uint8_t seat : seats) std::printf("  %s\n", robot_file(t.roster[seat]).c_str());
  std::fputs(tr("Accorciare i loro nomi o percorsi.\n"), stdout);
  std::fputs(tr("Il torneo non e' partito e nessun file e' stato cambiato.\n"), stdout);
  abort_tournament(t);
}
