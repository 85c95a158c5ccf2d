#pragma once
// The working folder of the captures of engine runs started ahead (switch -j).
#include <string>

/// Makes a new folder .vorlane-runs.XXXXXX in the current directory, unique at its creation,
/// with a marker file inside that says it is ours. Returns its name, or "" and sets error to
/// the errno that kept it from being made.
std::string create_run_folder(int& error);
/// Whether name (a name in the current directory) has the form of a run folder's name.
bool is_run_folder_name(const std::string& name);
/// Removes what we put in a run folder (the marker and the captures, named by their numbers)
/// and then the folder, unless something else has been put there.
void remove_run_folder(const std::string& folder);
/// A run folder's name, the folder removed as the guard goes (nothing while the name is empty).
struct OwnedRunFolder {
  std::string name;
  OwnedRunFolder() = default;
  OwnedRunFolder(const OwnedRunFolder&) = delete;
  OwnedRunFolder& operator=(const OwnedRunFolder&) = delete;
  ~OwnedRunFolder() {
    if (!name.empty()) remove_run_folder(name);
  }
};
/// Removes the run folders a killed VORLANE left in the current directory: those named
/// .vorlane-runs.XXXXXX that hold the marker.
void remove_stale_run_folders();
