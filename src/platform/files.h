#pragma once
// File operations the standard library does not offer.
#include <cstdio>
#include <string>

/// Length of an open file; false when it cannot be asked.
bool file_length(std::FILE* file, long& length);
/// Creates or empties path for binary writing with execute permission (0777 less the umask).
std::FILE* create_executable(const char* path);
/// Replaces path by content through a temporary file in the same directory, flushed, synced
/// and renamed; on any failure returns false and path is as it was.
bool replace_file_safely(const std::string& path, const std::string& content);
/// Whether path names a regular file (a link is followed) that this process can read.
bool is_readable_file(const std::string& path);
/// Whether the name is a directory (which opens for reading here, but holds no file's data).
bool is_directory(const std::string& path);
