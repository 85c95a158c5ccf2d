#pragma once
// File operations the standard library does not offer.
#include <cstdio>
#include <string>
#include <vector>

/// Length of an open file; false when it cannot be asked.
bool file_length(std::FILE* file, long& length);
/// Creates path anew for binary writing with execute permission (0777 less the umask): a new
/// file renamed over whatever had the name (a link is replaced, not followed); nullptr when it
/// cannot be created or put in place, and then path is as it was.
std::FILE* create_executable(const char* path);
/// Replaces path by content through a temporary file in the same directory, flushed, synced
/// and renamed; on any failure returns false and path is as it was.
bool replace_file_safely(const std::string& path, const std::string& content);
/// Whether path names a regular file (a link is followed) that this process can read.
bool is_readable_file(const std::string& path);
/// Whether the name is a directory (which opens for reading here, but holds no file's data).
bool is_directory(const std::string& path);
/// Whether the name is a regular file itself (a link is not followed).
bool is_regular_file(const std::string& path);
/// Deletes path when it is a regular file itself; a device, a folder or a link stays.
void remove_if_regular_file(const std::string& path);
/// Whether two names lead to the same file: the same file by identity when both exist, else
/// the same place once made absolute with the links of existing folders followed.
bool same_file(const std::string& a, const std::string& b);
/// Deletes the regular files of the current folder named after one of names, ".tmp" and digits
/// (the temporaries a killed run of this program leaves).
void remove_leftover_temporaries(const std::vector<std::string>& names);
/// Locks the current folder for this process until it ends; false when another process holds
/// the lock. A folder where locks are not available counts as locked.
bool lock_current_folder();
/// Opens the null device on each of the standard descriptors 0, 1 and 2 that is closed, so that
/// no file opened later takes their place; false when that fails.
bool open_missing_standard_descriptors();
