#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool file_length(std::FILE* file, long& length) {
  int fd = fileno(file);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return false;
  length = static_cast<long>(info.st_size);
  return true;
}

std::FILE* create_executable(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0777);
  if (fd < 0) return nullptr;
  // A file that was already there keeps its mode through O_CREAT: give it the new one too.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0777 & ~mask);
  std::FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
  return file;
}

Replacement begin_replacement(const std::string& path) {
  Replacement file;
  file.path = path;
  file.temporary = path + ".tmp" + std::to_string(getpid());
  int fd =
      open(file.temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return file;
  file.stream = fdopen(fd, "wb");
  if (!file.stream) {
    close(fd);
    std::remove(file.temporary.c_str());
  }
  return file;
}

bool finish_replacement(Replacement& file, bool written) {
  if (!file.stream) return false;
  written = std::fflush(file.stream) == 0 && written;
  written = written && fsync(fileno(file.stream)) == 0;
  written = std::fclose(file.stream) == 0 && written;
  file.stream = nullptr;
  if (!written || std::rename(file.temporary.c_str(), file.path.c_str()) != 0) {
    std::remove(file.temporary.c_str());
    return false;
  }
  return true;
}

bool replace_file_safely(const std::string& path, const std::string& content) {
  Replacement file = begin_replacement(path);
  if (!file.stream) return false;
  const bool written = content.empty() || std::fwrite(content.data(), 1, content.size(),
                                                      file.stream) == content.size();
  return finish_replacement(file, written);
}

bool truncate_file(const std::string& path, long long length) {
  return length >= 0 && truncate(path.c_str(), static_cast<off_t>(length)) == 0;
}

bool is_directory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_readable_file(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}
