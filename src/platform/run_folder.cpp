#include "platform/run_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPrefix[] = ".vorlane-runs.";
constexpr std::size_t kUniqueChars = 6;  // the XXXXXX that mkdtemp fills
constexpr char kMarker[] = "made-by-vorlane";
constexpr char kMarkerText[] = "This folder holds engine captures of a VORLANE tournament.\n";

bool is_number(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  return true;
}

// Writes the marker; false with errno set when it could not be written whole.
bool write_marker(const std::string& folder) {
  const std::string path = folder + "/" + kMarker;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::size_t length = sizeof kMarkerText - 1;
  ssize_t written = write(fd, kMarkerText, length);
  int write_error = errno;
  if (close(fd) != 0) return false;
  if (written != static_cast<ssize_t>(length)) {
    errno = written < 0 ? write_error : ENOSPC;
    return false;
  }
  return true;
}

// Whether name has the form of our run folders and is a folder.
bool has_our_form(const std::string& name) {
  if (!is_run_folder_name(name)) return false;
  struct stat folder;
  return lstat(name.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
}

// Whether the folder holds our marker.
bool is_marked(const std::string& name) {
  struct stat marker;
  const std::string marker_path = name + "/" + kMarker;
  return lstat(marker_path.c_str(), &marker) == 0 && S_ISREG(marker.st_mode);
}

}  // namespace

bool is_run_folder_name(const std::string& name) {
  return name.size() == sizeof kPrefix - 1 + kUniqueChars && name.rfind(kPrefix, 0) == 0;
}

std::string create_run_folder(int& error) {
  std::string name = std::string(kPrefix) + std::string(kUniqueChars, 'X');
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  if (!mkdtemp(pattern.data())) {
    error = errno;
    return "";
  }
  name = pattern.data();
  if (!write_marker(name)) {
    error = errno;
    remove_run_folder(name);
    return "";
  }
  error = 0;
  return name;
}

void remove_run_folder(const std::string& folder) {
  // What cannot be removed stays: nothing here may touch a file that is not ours.
  std::error_code ignored;
  std::vector<fs::path> ours;
  for (fs::directory_iterator entry(folder, ignored), end; !ignored && entry != end;
       entry.increment(ignored)) {
    const std::string name = entry->path().filename().string();
    if (is_number(name) && entry->symlink_status(ignored).type() == fs::file_type::regular)
      ours.push_back(entry->path());
  }
  for (const fs::path& path : ours) fs::remove(path, ignored);
  // The marker last: a removal cut short leaves a folder that is still known as ours.
  const fs::path marker = fs::path(folder) / kMarker;
  if (fs::symlink_status(marker, ignored).type() == fs::file_type::regular)
    fs::remove(marker, ignored);
  rmdir(folder.c_str());  // fails, and leaves the folder, when something else is in it
}

void remove_stale_run_folders() {
  std::vector<std::string> stale;
  for (const std::string& name : names_in_current_folder())
    if (has_our_form(name)) stale.push_back(name);
  // One without the marker is ours only when empty (made, then killed before its marker was
  // written): rmdir removes nothing else.
  for (const std::string& name : stale) {
    if (is_marked(name))
      remove_run_folder(name);
    else
      rmdir(name.c_str());
  }
}
