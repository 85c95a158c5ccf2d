#pragma once
// The files and folders synced to the disk, in order, as the platform reports them.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

/// Notes every sync while it lives: the name of what was synced, relative to the current folder
/// ("." for the folder itself, a temporary's number left out), and whether the file watched
/// existed at that moment.
class SyncRecord {
 public:
  struct Sync {
    std::string name;
    bool watched_there;
  };

  explicit SyncRecord(std::string watched = "") : watched_(std::move(watched)) {
    current() = this;
    set_sync_observer(&observe);
  }
  ~SyncRecord() {
    set_sync_observer(nullptr);
    current() = nullptr;
  }
  SyncRecord(const SyncRecord&) = delete;
  SyncRecord& operator=(const SyncRecord&) = delete;

  /// The names synced so far, in order.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const Sync& s : syncs) all.push_back(s.name);
    return all;
  }

  std::vector<Sync> syncs;

 private:
  static SyncRecord*& current() {
    static SyncRecord* record = nullptr;
    return record;
  }

  static void observe(int fd) {
    SyncRecord* record = current();
    if (!record) return;
    std::error_code error;
    const std::string target =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
    const std::string here = std::filesystem::current_path(error).string();
    std::string name = target;
    if (target == here)
      name = ".";
    else if (target.starts_with(here + "/"))
      name = target.substr(here.size() + 1);
    if (const std::size_t tmp = name.rfind(".tmp"); tmp != std::string::npos)
      name.erase(tmp + 4);  // the temporary's number is the process's
    record->syncs.push_back(
        {name, !record->watched_.empty() && std::filesystem::exists(record->watched_, error)});
  }

  std::string watched_;
};
