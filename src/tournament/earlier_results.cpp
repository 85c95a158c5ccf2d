#include "tournament/earlier_results.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/error_reason.h"
#include "platform/files.h"
#include "platform/translation.h"
#include "record/fatal_stop.h"

std::vector<std::string> earlier_result_files(const Tournament& t, const ModeProfile& profile) {
  std::vector<std::string> names;
  // Without scores.txt no tournament finished here: a live page, left by one that was
  // stopped and never resumed, is removed as before.
  if (!is_regular_file("scores.txt")) return names;
  for (const char* name :
       {"scores.txt", "scores.html", "scores.csv", "scores-pairs.html", "scores-pairs.csv"})
    if (is_regular_file(name)) names.emplace_back(name);
  // A log the new tournament only appends to, or does not keep, stays where it is.
  if (t.log_mode == LogMode::New && is_regular_file(profile.log_file))
    names.emplace_back(profile.log_file);
  return names;
}

std::string results_folder_name(int64_t finished_at) {
  return "risultati-" + local_time_text(finished_at, "%Y-%m-%d-%H%M%S");
}

namespace {

/// The most taken names tried after the first: far more than a folder ever holds.
constexpr int kMostFolderTries = 1000;

[[noreturn]] void refuse_put_away(Tournament& t, const std::string& folder, int error) {
  std::printf(tr("I risultati del torneo precedente non si possono spostare nella cartella %s "
                 "(%s): il nuovo "
                 "torneo non parte e nessun file e' stato cancellato\n"),
              folder.c_str(), error_reason(error).c_str());
  abort_tournament(t);
}

}  // namespace

void put_away_earlier_results(Tournament& t, const ModeProfile& profile) {
  const std::vector<std::string> names = earlier_result_files(t, profile);
  if (names.empty()) {
    for (const char* name : {"scores.html", "scores.csv", "scores-pairs.html", "scores-pairs.csv"})
      std::remove(name);
    return;
  }
  const std::string stem = results_folder_name(file_written_at("scores.txt"));
  std::string folder = stem;
  int error = 0;
  for (int n = 2; !make_new_folder(folder, error); ++n) {
    if (error != EEXIST || n > kMostFolderTries) refuse_put_away(t, folder, error);
    folder = stem + "-" + std::to_string(n);
  }
  std::vector<std::pair<std::string, std::string>> moved;
  for (const std::string& name : names) {
    const std::string to = folder + "/" + name;
    if (move_file(name, to, error)) {
      moved.emplace_back(name, to);
      continue;
    }
    // Back as they were: the folder is left only when it holds nothing of ours.
    for (const auto& [from, at] : moved) {
      int ignored = 0;
      move_file(at, from, ignored);
    }
    remove_empty_folder(folder);
    refuse_put_away(t, folder, error);
  }
  sync_folder_of(folder);                        // the names gone from here
  sync_folder_of(folder + "/" + names.front());  // and come there
  std::printf(tr("I risultati del torneo precedente sono nella cartella %s\n"), folder.c_str());
}
