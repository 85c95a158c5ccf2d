#pragma once
// File operations the standard library does not offer.
#include <cstdio>
#include <string>

/// Length of an open file; false when it cannot be asked.
bool file_length(std::FILE* file, long& length);
/// Creates or empties path for binary writing with execute permission (0777 less the umask).
std::FILE* create_executable(const char* path);
/// A file written under a temporary name beside the one it replaces, and renamed over it only
/// when whole, so that the old file stays intact until then.
struct Replacement {
  std::string path;             // the file replaced at the end
  std::string temporary;        // the name it is written under meanwhile
  std::FILE* stream = nullptr;  // open for binary writing; null when it could not be created
};
/// Creates the temporary for path (a link of that name is not followed); its stream is null
/// when that fails, and then nothing was made.
Replacement begin_replacement(const std::string& path);
/// Flushes, syncs and closes the temporary and renames it over path, when written is true;
/// otherwise, or when a step fails, removes it and returns false, path as it was.
bool finish_replacement(Replacement& file, bool written);
/// Replaces path by content through a temporary file in the same directory, flushed, synced
/// and renamed; on any failure returns false and path is as it was.
bool replace_file_safely(const std::string& path, const std::string& content);
/// Cuts the file at path back to its first length bytes; false when that fails.
bool truncate_file(const std::string& path, long long length);
/// Whether path names a regular file (a link is followed) that this process can read.
bool is_readable_file(const std::string& path);
/// Whether the name is a directory (which opens for reading here, but holds no file's data).
bool is_directory(const std::string& path);
