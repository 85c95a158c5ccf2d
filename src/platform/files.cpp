#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

/// What a stream of open_stream holds beside the C library's own.
struct StreamCookie {
  int fd = -1;
  int error = 0;              // errno of the first read or write that failed
  std::FILE* file = nullptr;  // the stream it serves
};

/// The streams of open_stream now open, to find a cookie by its stream.
std::vector<StreamCookie*> open_streams;

StreamCookie* cookie_of(std::FILE* file) {
  for (StreamCookie* cookie : open_streams)
    if (cookie->file == file) return cookie;
  return nullptr;
}

/// The descriptor under a stream, of open_stream or the C library's.
int stream_descriptor(std::FILE* file) {
  const StreamCookie* cookie = cookie_of(file);
  return cookie ? cookie->fd : fileno(file);
}

ssize_t stream_read(void* data, char* buffer, std::size_t size) {
  auto* cookie = static_cast<StreamCookie*>(data);
  for (;;) {
    if (cookie->error != 0) {
      errno = cookie->error;
      return -1;
    }
    const ssize_t got = read(cookie->fd, buffer, size);
    if (got >= 0) return got;
    if (errno != EINTR) cookie->error = errno;
  }
}

ssize_t stream_write(void* data, const char* buffer, std::size_t size) {
  auto* cookie = static_cast<StreamCookie*>(data);
  if (cookie->error != 0) {
    errno = cookie->error;  // what follows a lost part must not be written after it
    return -1;
  }
  const std::size_t done = write_descriptor(cookie->fd, buffer, size);
  if (done < size) cookie->error = errno;
  return done > 0 || size == 0 ? static_cast<ssize_t>(done) : -1;
}

int stream_seek(void* data, off64_t* offset, int whence) {
  const off64_t at = lseek64(static_cast<StreamCookie*>(data)->fd, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int stream_close(void* data) {
  auto* cookie = static_cast<StreamCookie*>(data);
  std::erase(open_streams, cookie);
  const int closed = close(cookie->fd);
  delete cookie;
  return closed;
}

}  // namespace

std::size_t write_descriptor(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // A descriptor that does not wait (its flag set by whoever shares it): wait here.
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, 1000);
    } else if (n == 0 || errno != EINTR) {
      if (n == 0) errno = EIO;
      break;
    }
  }
  return done;
}

std::FILE* open_stream(const std::string& path, const char* mode) {
  const std::string how = mode;
  const int flags = how == "rb"   ? O_RDONLY
                    : how == "wb" ? O_WRONLY | O_CREAT | O_TRUNC
                    : how == "ab" ? O_WRONLY | O_CREAT | O_APPEND
                                  : -1;
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  auto* cookie = new StreamCookie{fd};
  cookie->file = fopencookie(
      cookie, mode,
      {.read = stream_read, .write = stream_write, .seek = stream_seek, .close = stream_close});
  if (!cookie->file) {
    const int error = errno;
    close(fd);
    delete cookie;
    errno = error;
    return nullptr;
  }
  open_streams.push_back(cookie);
  return cookie->file;
}

int stream_error(std::FILE* file) {
  const StreamCookie* cookie = cookie_of(file);
  return cookie ? cookie->error : 0;
}

bool file_length(std::FILE* file, long& length) {
  int fd = stream_descriptor(file);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return false;
  length = static_cast<long>(info.st_size);
  return true;
}

std::FILE* create_executable(const char* path) {
  // A new file under a name of its own, renamed over path at once: a link named path is
  // replaced and never followed, and an old copy still being run does not stand in the way.
  const std::string temporary = std::string(path) + ".tmp" + std::to_string(getpid());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0777);
  if (fd < 0) return nullptr;
  if (rename(temporary.c_str(), path) != 0) {
    const int error = errno;  // the caller tells why
    close(fd);
    unlink(temporary.c_str());
    errno = error;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    const int error = errno;
    close(fd);
    unlink(path);
    errno = error;
  }
  return file;
}

namespace {

void (*sync_observer)(int fd) = nullptr;

/// fdatasync of fd, or fsync for a folder, again after an interruption; a descriptor of a kind
/// that holds nothing to sync counts as synced.
bool sync_descriptor(int fd, bool folder) {
  if (sync_observer) sync_observer(fd);
  int result;
  do {
    result = folder ? fsync(fd) : fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 || errno == EINVAL || errno == EROFS;
}

}  // namespace

void set_sync_observer(void (*observer)(int fd)) { sync_observer = observer; }

bool sync_file(std::FILE* file) {
  return std::fflush(file) == 0 && sync_descriptor(stream_descriptor(file), false);
}

bool sync_folder_of(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const std::string name = folder.empty() ? "." : folder.string();
  int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = sync_descriptor(fd, true);
  close(fd);
  return synced;
}

namespace {
long named_owner = 0;  // set in a child of start_forked_work: its parent's pid
}  // namespace

long temporary_owner() { return named_owner != 0 ? named_owner : static_cast<long>(getpid()); }

void set_temporary_owner(long owner) { named_owner = owner; }

std::string temporary_name(const std::string& path) {
  return path + ".tmp" + std::to_string(temporary_owner());
}

Replacement begin_replacement(const std::string& path) {
  Replacement file;
  file.path = path;
  file.temporary = temporary_name(path);
  int fd =
      open(file.temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return file;
  file.stream = fdopen(fd, "wb");
  if (!file.stream) {
    const int error = errno;  // the reason the caller tells, not the clearing's
    close(fd);
    std::remove(file.temporary.c_str());
    errno = error;
  }
  return file;
}

// finish_replacement, with the syncs when lasting; the folder's only with sync_folder too.
static bool put_replacement(Replacement& file, bool written, bool lasting,
                            bool sync_folder = true) {
  if (!file.stream) return false;
  written = written && (!lasting || sync_file(file.stream));
  written = std::fclose(file.stream) == 0 && written;
  file.stream = nullptr;
  if (!written || std::rename(file.temporary.c_str(), file.path.c_str()) != 0) {
    const int error = errno;  // the failed write's, sync's, close's or rename's, for the caller
    std::remove(file.temporary.c_str());
    errno = error;
    return false;
  }
  // The new file is in place whatever this gives: it only makes the name last.
  if (lasting && sync_folder) sync_folder_of(file.path);
  return true;
}

bool finish_replacement(Replacement& file, bool written) {
  return put_replacement(file, written, true);
}

// replace_file_safely, with the syncs when lasting (the folder's with sync_folder).
static bool replace_file(const std::string& path, const std::string& content, bool lasting,
                         bool sync_folder = true) {
  Replacement file = begin_replacement(path);
  if (!file.stream) return false;
  const bool written = content.empty() || std::fwrite(content.data(), 1, content.size(),
                                                      file.stream) == content.size();
  return put_replacement(file, written, lasting, sync_folder);
}

bool replace_file_safely(const std::string& path, const std::string& content) {
  return replace_file(path, content, true);
}

std::vector<bool> replace_files_safely(
    const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<bool> replaced;
  std::vector<std::string> folders, names;  // each folder a file was replaced in, and that file
  for (const auto& [path, content] : files) {
    replaced.push_back(replace_file(path, content, true, false));
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (replaced.back() && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
      names.push_back(path);
    }
  }
  // A name lasts once its folder is synced: one sync of a folder makes all its new names last.
  for (const std::string& name : names) sync_folder_of(name);
  return replaced;
}

bool replace_file_whole(const std::string& path, const std::string& content) {
  return replace_file(path, content, false);
}

int open_leaving_access_time(const std::string& path, int flags, int mode) {
  int fd = open(path.c_str(), flags | O_NOATIME, mode);
  // Not the file's owner: the access time cannot be left alone.
  if (fd < 0 && errno == EPERM) fd = open(path.c_str(), flags, mode);
  return fd;
}

InputFile::InputFile(const std::string& path)
    : fd(open_leaving_access_time(path, O_RDONLY | O_CLOEXEC)) {}

InputFile::InputFile(const std::string& path, int taken)
    : fd(taken >= 0 ? taken : open_leaving_access_time(path, O_RDONLY | O_CLOEXEC)),
      offset(taken >= 0 ? 0 : -1) {}

InputFile::~InputFile() {
  if (fd >= 0) close(fd);  // read only: nothing can be lost
}

long InputFile::read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got =
        offset < 0 ? ::read(fd, buffer, size) : pread(fd, buffer, size, static_cast<off_t>(offset));
    if (got > 0 && offset >= 0) offset += got;
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

long InputFile::read_at(long long from, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = pread(fd, buffer, size, static_cast<off_t>(from));
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

void close_descriptor(int fd) {
  if (fd >= 0) close(fd);
}

int duplicate_descriptor(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

bool rewrite_file(const std::string& path, const std::string& content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = write_descriptor(fd, content.data(), content.size()) == content.size();
  // Cut only what the old content had beyond the new: asking the length costs a fraction of
  // cutting it. A device or a pipe has no length to cut.
  struct stat info;
  if (written && fstat(fd, &info) != 0) written = false;
  if (written && S_ISREG(info.st_mode) && info.st_size > static_cast<off_t>(content.size()) &&
      ftruncate(fd, static_cast<off_t>(content.size())) != 0)
    written = false;
  return close(fd) == 0 && written;
}

bool truncate_file(const std::string& path, long long length) {
  return length >= 0 && truncate(path.c_str(), static_cast<off_t>(length)) == 0;
}

bool no_space_left(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct statvfs disk {};
  if (statvfs(folder.c_str(), &disk) != 0 || disk.f_blocks == 0) return false;
  // Root may write into the blocks kept back for it.
  const unsigned long long blocks = geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
  return blocks * disk.f_frsize < 64 * 1024;
}

long read_descriptor(int fd, char* buffer, std::size_t size) { return read(fd, buffer, size); }

bool change_folder(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string current_folder() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? "." : here.string();
}

bool is_directory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_readable_file(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

bool is_regular_file(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int64_t file_written_at(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtime) : 0;
}

bool make_new_folder(const std::string& path, int& error) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  error = errno;
  return false;
}

bool move_file(const std::string& from, const std::string& to, int& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = errno;
  return false;
}

void remove_empty_folder(const std::string& path) { rmdir(path.c_str()); }

void remove_if_regular_file(const std::string& path) {
  if (is_regular_file(path)) unlink(path.c_str());
}

// Where path leads, made absolute with every link followed, a link to nothing (yet) too: the
// place a file made through it would take; empty when that cannot be told.
static std::filesystem::path resolved_path(const std::string& path) {
  std::error_code error;
  std::filesystem::path where = std::filesystem::absolute(path, error);
  // As many links in a row as the kernel follows before it gives up (ELOOP).
  for (int links = 0; !error && links < 40; ++links) {
    std::error_code missing;  // a name that is not there is no link
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(where, missing))) break;
    const std::filesystem::path target = std::filesystem::read_symlink(where, error);
    where = target.is_absolute() ? target : where.parent_path() / target;
  }
  if (!error) where = std::filesystem::weakly_canonical(where, error);
  return error ? std::filesystem::path() : where;
}

bool same_file(const std::string& a, const std::string& b) {
  return same_file(file_place(a), file_place(b));
}

FilePlace file_place(const std::string& path) {
  FilePlace place;
  struct stat file;
  if (stat(path.c_str(), &file) == 0) {
    place.exists = true;
    place.device = file.st_dev;
    place.inode = file.st_ino;
    place.links = file.st_nlink;
  }
  place.resolved = resolved_path(path).string();
  return place;
}

FilePlace file_place(const std::string& path, const FilePlace& folder) {
  // A plain name of the folder that is no link lies where it is named: one look tells it all,
  // where the whole resolution reads every link of the folder's path again.
  if (!folder.resolved.empty() && !path.empty() && path != "." && path != ".." &&
      path.find('/') == std::string::npos) {
    struct stat file;
    const bool there = lstat(path.c_str(), &file) == 0;
    if (there ? !S_ISLNK(file.st_mode) : errno == ENOENT) {
      FilePlace place;
      place.exists = there;
      place.device = there ? file.st_dev : 0;
      place.inode = there ? file.st_ino : 0;
      place.links = there ? file.st_nlink : 0;
      place.resolved = path_in(folder, path);
      return place;
    }
  }
  return file_place(path);
}

std::string path_in(const FilePlace& folder, const std::string& name) {
  return folder.resolved + (folder.resolved.ends_with('/') ? "" : "/") + name;
}

std::vector<std::string> names_in_current_folder() {
  std::vector<std::string> names;
  DIR* folder = opendir(".");
  if (!folder) return names;
  while (const dirent* entry = readdir(folder)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
  }
  closedir(folder);
  return names;
}

bool list_current_folder(std::unordered_map<std::string, bool>& regular, std::size_t most) {
  regular.clear();
  DIR* folder = opendir(".");
  if (!folder) return false;
  bool whole = true;
  errno = 0;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (regular.size() >= most) {
      whole = false;
      break;
    }
    regular.emplace(name, entry->d_type == DT_REG);
  }
  whole = whole && errno == 0;
  closedir(folder);
  if (!whole) regular.clear();
  return whole;
}

bool folder_entries(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* listing = opendir(folder.c_str());
  if (!listing) return false;
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const bool whole = errno == 0;
  closedir(listing);
  if (!whole) names.clear();
  return whole;
}

bool same_file(const FilePlace& a, const FilePlace& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  // One of them does not exist (yet): the same place by path, every link followed.
  return !a.resolved.empty() && a.resolved == b.resolved;
}

std::string path_in_folder(const FilePlace& place, const FilePlace& folder) {
  if (place.resolved.empty() || folder.resolved.empty()) return "";
  // Both are absolute and without . or ..: a plain name right under the folder is that name.
  const std::string& here = folder.resolved;
  const std::size_t from = here.size() + (here.ends_with('/') ? 0 : 1);
  if (place.resolved.size() > from && place.resolved.starts_with(here) &&
      place.resolved[from - 1] == '/' && place.resolved.find('/', from) == std::string::npos) {
    std::string name = place.resolved.substr(from);
    if (name != "." && name != "..") return name;
  }
  const std::string inside =
      std::filesystem::path(place.resolved).lexically_relative(folder.resolved).string();
  if (inside.empty() || inside == "." || inside == ".." || inside.starts_with("../")) return "";
  return inside;
}

std::string path_in_current_folder(const std::string& path) {
  return path_in_folder(file_place(path), file_place("."));
}

bool is_temporary_of(const std::string& file, const std::string& name) {
  // Asked of every robot against every name: no string is made for it.
  const std::size_t digits = name.size() + 4;
  return file.size() > digits && file.compare(0, name.size(), name) == 0 &&
         file.compare(name.size(), 4, ".tmp") == 0 &&
         file.find_first_not_of("0123456789", digits) == std::string::npos;
}

void remove_leftover_temporaries(const std::vector<std::string>& names) {
  for (const std::string& file : names_in_current_folder())
    for (const std::string& name : names)
      if (is_temporary_of(file, name)) remove_if_regular_file(file);
}

bool lock_current_folder() {
  static int lock = -1;  // stays open, and so locked, until the process ends
  if (lock >= 0) return true;
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;  // a folder that cannot be opened cannot be locked by anyone else
  // A VORLANE that has just ended may leave the lock for a moment to a child forked before it
  // went (its guard of engine runs, which lets go of everything first thing): a start right
  // after it waits that moment out rather than take it for a VORLANE at work.
  int reason = 0;
  for (int tries = 0; tries < 20; ++tries) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock = fd;
      return true;
    }
    reason = errno;
    if (reason != EWOULDBLOCK) break;
    usleep(25 * 1000);
  }
  close(fd);
  // Only a lock held elsewhere is a refusal; a file system without locks runs unguarded.
  return reason != EWOULDBLOCK;
}

bool open_missing_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself, since those below it are open.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    if (opened != fd) {
      const bool moved = dup2(opened, fd) == fd;
      close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

bool write_all(int fd, const std::string& text) {
  return write_descriptor(fd, text.data(), text.size()) == text.size();
}

// Removes the folders stem.PID.XXXXXX in folder that are ours and whose process has ended.
static void remove_stale_private_folders(const std::string& folder, const std::string& stem) {
  std::error_code error;
  const std::string prefix = stem + ".";
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::size_t dot = name.find('.', prefix.size());
    const std::string digits = name.substr(prefix.size(), dot - prefix.size());
    if (dot == std::string::npos || digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    struct stat info;
    const std::string path = entry.path().string();
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
      continue;
    if (kill(static_cast<pid_t>(std::stol(digits)), 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(path, error);
  }
}

std::string make_private_folder(const std::string& stem, int& error) {
  const char* place = std::getenv("TMPDIR");
  std::string folder = place && place[0] == '/' ? place : "/tmp";
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  remove_stale_private_folders(folder, stem);
  std::string name = folder + "/" + stem + "." + std::to_string(getpid()) + ".XXXXXX";
  if (!mkdtemp(name.data())) {
    error = errno;
    return "";
  }
  return name;
}

void remove_private_folder(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string find_program(const std::string& name) {
  auto runnable = [](const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
  const char* path = std::getenv("PATH");
  std::string places = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = places.find(':', from);
    std::string folder = places.substr(from, colon == std::string::npos ? colon : colon - from);
    if (folder.empty()) folder.push_back('.');  // an empty entry is the current folder
    std::string candidate = folder;
    candidate += '/';
    candidate += name;
    if (runnable(candidate)) return candidate;
    if (colon == std::string::npos) return "";
    from = colon + 1;
  }
}
