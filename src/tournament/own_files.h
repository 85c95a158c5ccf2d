#pragma once
// VORLANE's own files in the folder, for which no name the user gives may stand.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "record/tournament.h"

/// The files VORLANE reads, writes or deletes in the folder, in both modes, the command file
/// included.
std::vector<std::string> own_file_names(const std::string& command_file);
/// The names whose temporaries ("name.tmp" and a process id) a killed run may leave behind.
std::vector<std::string> temporary_stems();
/// Where VORLANE's own files and the current folder lead, taken once for a whole roster (a
/// robot is then at most one look at its own name, not one at every file of ours).
struct OwnFilePlaces {
  std::vector<std::string> names;  // own_file_names
  std::vector<FilePlace> places;   // theirs, in that order
  FilePlace folder;                // the current folder's
  std::vector<std::string> stems;  // temporary_stems
  // The folder's entries, each true when a regular file itself, read once when it tells enough:
  // when each of ours that is there has one name, in the folder, a plain name the listing shows
  // a regular file or not at all is one of ours only where it lies, which needs no look at it.
  std::unordered_map<std::string, bool> listing;
  bool listed = false;  // listing holds the folder's entries and tells enough
};
/// The places of own_file_names(command_file) as they stand now; with names_to_check, the
/// names of the roster about to be checked, the folder's listing when it pays.
OwnFilePlaces own_file_places(const std::string& command_file, std::size_t names_to_check = 0);
/// The first of VORLANE's own files that name leads to: one of own_file_names, a temporary of
/// one of temporary_stems, a run folder of -j or a file in one; "" when it leads to none.
std::string own_file_named(const std::string& name, const OwnFilePlaces& own);
/// Why the robot of -r cannot take part (a name the save cannot hold, or one of VORLANE's
/// files): the message to print, or "" when it can.
std::string robot_switch_refusal(const Tournament& t, const std::string& command_file);
/// Why a robot of the command file cannot take part, read before the engine's working copy is
/// written: one that leads to c.exe, the user's file the copy would replace. The message to
/// print, or "" when none does (or the command file cannot be read: told later).
std::string engine_copy_robot_refusal(const std::string& command_file);
/// Refuses with a message and a fatal stop the first robot of the roster (-r's or any other)
/// that names one of VORLANE's files: the engine would run it as a robot, or the tournament
/// would delete or overwrite it. (A D= file that is a robot is refused with the D= file.)
void refuse_own_file_robots(Tournament& t, const std::string& command_file);
/// Refuses with a message and a fatal stop a D= file that is one of VORLANE's files or a
/// robot file, or a name the save cannot hold.
void refuse_unsafe_update_file(Tournament& t, const std::string& command_file);
