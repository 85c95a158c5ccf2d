#include "tournament/own_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/run_folder.h"
#include "platform/translation.h"
#include "record/fatal_stop.h"
#include "tournament/command_file.h"
#include "tournament/option_lines.h"

std::vector<std::string> own_file_names(const std::string& command_file) {
  std::vector<std::string> names = {"scores.txt",        "scores.html",      "scores.csv",
                                    "scores-pairs.html", "scores-pairs.csv", kEngineCopy,
                                    kCaptureFile,        "crobots.exe",      "patch.dat"};
  for (const ModeProfile* profile : {&kFourRobotMode, &kFaceToFaceMode}) {
    names.push_back(profile->save_file);
    names.push_back(profile->log_file);
  }
  names.push_back(command_file);
  return names;
}

std::vector<std::string> temporary_stems() {
  return {
      kFourRobotMode.save_file, kFaceToFaceMode.save_file, kEngineCopy, "scores.html", "scores.csv",
      "scores-pairs.html",      "scores-pairs.csv"};
}

// A roster reads the folder once where it has this many names to the folder's every entry.
constexpr std::size_t kEntriesPerName = 16;

// Whether name has no '/' and is neither "." nor "..": a name of the current folder itself.
static bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Whether the file of place has no name but its one right in the folder: a single link, there.
// Another name of the same file needs a second link, or lies in another folder.
static bool only_name_in_folder(const FilePlace& place, const FilePlace& folder) {
  const std::string inside = path_in(folder, "");
  return place.links == 1 && place.resolved.starts_with(inside) &&
         is_plain_name(place.resolved.substr(inside.size()));
}

OwnFilePlaces own_file_places(const std::string& command_file, std::size_t names_to_check) {
  OwnFilePlaces own{own_file_names(command_file), {}, file_place("."), temporary_stems(), {}};
  for (const std::string& name : own.names) own.places.push_back(file_place(name, own.folder));
  own.listed = names_to_check > 1 && !own.folder.resolved.empty() &&
               std::all_of(own.places.begin(), own.places.end(),
                           [&](const FilePlace& place) {
                             return !place.exists || only_name_in_folder(place, own.folder);
                           }) &&
               list_current_folder(own.listing, names_to_check * kEntriesPerName + 256);
  return own;
}

std::string own_file_named(const std::string& name, const OwnFilePlaces& own) {
  // Shown a regular file or not there at all: it is where it is named.
  auto entry = own.listed && is_plain_name(name) ? own.listing.find(name) : own.listing.end();
  const bool placed =
      own.listed && is_plain_name(name) && (entry == own.listing.end() || entry->second);
  if (placed) {
    // The folder's path and the name, compared as they lie: no path is made for every robot.
    const std::string& folder = own.folder.resolved;
    const std::size_t slash = folder.ends_with('/') ? 0 : 1;
    for (std::size_t i = 0; i < own.names.size(); ++i) {
      const std::string& path = own.places[i].resolved;
      if (path.size() == folder.size() + slash + name.size() && path.starts_with(folder) &&
          (slash == 0 || path[folder.size()] == '/') && path.ends_with(name))
        return own.names[i];
    }
  }
  FilePlace place;
  if (!placed) {
    place = file_place(name, own.folder);
    for (std::size_t i = 0; i < own.names.size(); ++i)
      if (same_file(place, own.places[i])) return own.names[i];
  }
  // What VORLANE makes under names of its own form: a temporary, a run folder and its files.
  const std::string inside = placed ? name : path_in_folder(place, own.folder);
  if (inside.empty()) return "";
  const std::string top = inside.substr(0, inside.find('/'));
  if (is_run_folder_name(top)) return inside;
  if (top != inside) return "";
  for (const std::string& stem : own.stems)
    if (is_temporary_of(inside, stem)) return inside;
  return "";
}

static std::string switch_robot_message(const std::string& name, const std::string& own) {
  return tr("Lo switch -r=") + name + tr(" indica il file ") + own +
         tr(", che VORLANE usa: scegliere un altro robot\n");
}

std::string robot_switch_refusal(const Tournament& t, const std::string& command_file) {
  if (!t.switch_robot_given) return "";
  const std::string name = robot_file(t.roster[0]);
  // The save file keeps names as white-space-separated words.
  for (char c : name)
    if (is_space(static_cast<unsigned char>(c)))
      return tr("Il robot dello switch -r non puo' avere spazi nel nome: ") + name + "\n";
  if (name.empty()) return "";  // refused with the command file's missing names
  const std::string own = own_file_named(name, own_file_places(command_file));
  return own.empty() ? "" : switch_robot_message(name, own);
}

// What refuses a robot of the roster that leads to one of our files.
static std::string own_file_robot_message(const std::string& name, const std::string& own) {
  const char* format =
      tr("Il robot %s indica il file %s, che VORLANE usa: scegliere un altro robot\n");
  std::string text(std::strlen(format) + name.size() + own.size(), '\0');
  text.resize(static_cast<std::size_t>(
      std::snprintf(text.data(), text.size() + 1, format, name.c_str(), own.c_str())));
  return text;
}

std::string engine_copy_robot_refusal(const std::string& command_file) {
  std::FILE* file = is_directory(command_file) ? nullptr : std::fopen(command_file.c_str(), "rb");
  if (!file) return "";
  const std::vector<std::string> robots = command_file_robots(file);
  std::fclose(file);
  const OwnFilePlaces places = own_file_places(command_file, robots.size());
  for (const std::string& name : robots)
    if (!name.empty() && own_file_named(name, places) == kEngineCopy)
      return own_file_robot_message(name, kEngineCopy);
  return "";
}

void refuse_own_file_robots(Tournament& t, const std::string& command_file) {
  const OwnFilePlaces places =
      own_file_places(command_file, static_cast<std::size_t>(t.robot_count));
  for (int i = 0; i < t.robot_count; ++i) {
    const std::string name = robot_file(t.roster[i]);
    if (name.empty()) continue;  // refused with the missing names
    const std::string own = own_file_named(name, places);
    if (own.empty()) continue;
    if (i == 0 && t.switch_robot_given)
      std::fputs(switch_robot_message(name, own).c_str(), stdout);
    else
      std::fputs(own_file_robot_message(name, own).c_str(), stdout);
    abort_tournament(t);
  }
}

void refuse_unsafe_update_file(Tournament& t, const std::string& command_file) {
  const std::string& name = t.update_file;
  if (name.empty()) return;
  // The save file drops every carriage return: the name would come back another.
  if (name.find('\r') != std::string::npos) {
    std::fputs(
        tr("L'opzione D= contiene un ritorno carrello, che il salvataggio non puo' conservare\n"),
        stdout);
    abort_tournament(t);
  }
  const OwnFilePlaces places = own_file_places(command_file);
  std::string own = own_file_named(name, places);
  const FilePlace place = file_place(name, places.folder);
  for (int i = 0; own.empty() && i < t.robot_count; ++i) {
    const std::string robot = robot_file(t.roster[i]);
    if (!robot.empty() && same_file(place, file_place(robot, places.folder))) own = robot;
  }
  if (own.empty()) return;
  std::printf(tr("L'opzione D=%s indica il file %s, che VORLANE usa: scegliere un altro nome\n"),
              name.c_str(), own.c_str());
  abort_tournament(t);
}
