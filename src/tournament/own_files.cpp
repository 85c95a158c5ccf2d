#include "tournament/own_files.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/run_folder.h"
#include "platform/translation.h"
#include "record/fatal_stop.h"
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

std::string own_file_named(const std::string& name, const std::string& command_file) {
  for (const std::string& own : own_file_names(command_file))
    if (same_file(name, own)) return own;
  // What VORLANE makes under names of its own form: a temporary, a run folder and its files.
  const std::string inside = path_in_current_folder(name);
  if (inside.empty()) return "";
  const std::string top = inside.substr(0, inside.find('/'));
  if (is_run_folder_name(top)) return inside;
  if (top != inside) return "";
  for (const std::string& stem : temporary_stems())
    if (is_temporary_of(inside, stem)) return inside;
  return "";
}

// A roster entry without the one space that follows every name.
static std::string robot_name(const std::string& entry) {
  return entry.empty() ? entry : entry.substr(0, entry.size() - 1);
}

static std::string switch_robot_message(const std::string& name, const std::string& own) {
  return tr("Lo switch -r=") + name + tr(" indica il file ") + own +
         tr(", che VORLANE usa: scegliere un altro robot\n");
}

std::string robot_switch_refusal(const Tournament& t, const std::string& command_file) {
  if (!t.switch_robot_given) return "";
  const std::string name = robot_name(t.roster[0]);
  // The save file keeps names as white-space-separated words.
  for (char c : name)
    if (is_space(static_cast<unsigned char>(c)))
      return tr("Il robot dello switch -r non puo' avere spazi nel nome: ") + name + "\n";
  if (name.empty()) return "";  // refused with the command file's missing names
  const std::string own = own_file_named(name, command_file);
  return own.empty() ? "" : switch_robot_message(name, own);
}

void refuse_own_file_robots(Tournament& t, const std::string& command_file) {
  for (int i = 0; i < t.robot_count; ++i) {
    const std::string name = robot_name(t.roster[i]);
    if (name.empty()) continue;  // refused with the missing names
    const std::string own = own_file_named(name, command_file);
    if (own.empty()) continue;
    if (i == 0 && t.switch_robot_given)
      std::fputs(switch_robot_message(name, own).c_str(), stdout);
    else
      std::printf(tr("Il robot %s indica il file %s, che VORLANE usa: scegliere un altro robot\n"),
                  name.c_str(), own.c_str());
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
  std::string own = own_file_named(name, command_file);
  for (int i = 0; own.empty() && i < t.robot_count; ++i) {
    const std::string robot = robot_name(t.roster[i]);
    if (!robot.empty() && same_file(name, robot)) own = robot;
  }
  if (own.empty()) return;
  std::printf(tr("L'opzione D=%s indica il file %s, che VORLANE usa: scegliere un altro nome\n"),
              name.c_str(), own.c_str());
  abort_tournament(t);
}
