// A library preloaded (LD_PRELOAD) into vorlane by the tests, to make one call on one file fail
// as a faulty disk or a busy system would make it fail. Driven by the environment:
//   VORLANE_FAULT_FILE   the file's name: a path opened that is the name or ends in "/" and the
//                        name is that file; a name ending in '*' stands for every name it begins
//                        (a temporary's, which holds a process number)
//   VORLANE_FAULT_CALL   open, read or write: which calls on it are counted
//   VORLANE_FAULT_NTH    the first of them that fails, counted from 1 (1 when not given)
//   VORLANE_FAULT_TIMES  how many in a row fail from that one on (1 when not given)
//   VORLANE_FAULT_ERRNO  the errno they fail with: EIO, EACCES, EINTR, ... or a number
// open counts open, openat and fopen; read and write count read(2), pread(2), write(2) and
// pwrite(2) on the descriptors those opened, so a stream of the C library, which reads and writes
// inside the library, is seen only at its open. Each process counts on its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Call { None, Open, Read, Write };

struct Fault {
  const char* file = nullptr;
  Call call = Call::None;
  long first = 1;
  long times = 1;
  int error = EIO;
  long seen = 0;  // calls counted so far
};

int errno_named(const char* name) {
  static const struct {
    const char* name;
    int value;
  } known[] = {{"EIO", EIO},       {"EACCES", EACCES},  {"EPERM", EPERM},   {"ENOSPC", ENOSPC},
               {"EDQUOT", EDQUOT}, {"EROFS", EROFS},    {"EINTR", EINTR},   {"EAGAIN", EAGAIN},
               {"EMFILE", EMFILE}, {"ENFILE", ENFILE},  {"EISDIR", EISDIR}, {"EBUSY", EBUSY},
               {"ELOOP", ELOOP},   {"ENOTDIR", ENOTDIR}};
  for (const auto& k : known)
    if (std::strcmp(k.name, name) == 0) return k.value;
  return std::atoi(name);
}

Fault& fault() {
  static Fault f = [] {
    Fault made;
    made.file = std::getenv("VORLANE_FAULT_FILE");
    const char* call = std::getenv("VORLANE_FAULT_CALL");
    if (made.file && call)
      made.call = std::strcmp(call, "open") == 0    ? Call::Open
                  : std::strcmp(call, "read") == 0  ? Call::Read
                  : std::strcmp(call, "write") == 0 ? Call::Write
                                                    : Call::None;
    if (const char* n = std::getenv("VORLANE_FAULT_NTH")) made.first = std::atol(n);
    if (const char* n = std::getenv("VORLANE_FAULT_TIMES")) made.times = std::atol(n);
    if (const char* e = std::getenv("VORLANE_FAULT_ERRNO")) made.error = errno_named(e);
    return made;
  }();
  return f;
}

// The descriptors open on the file.
constexpr int kMostDescriptors = 4096;
bool marked[kMostDescriptors];

bool is_the_file(const char* path) {
  const Fault& f = fault();
  if (!f.file || !path || !*f.file) return false;
  const char* slash = std::strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  std::size_t name = std::strlen(f.file);
  if (f.file[name - 1] == '*') return std::strncmp(base, f.file, name - 1) == 0;
  return std::strcmp(path, f.file) == 0 || std::strcmp(base, f.file) == 0;
}

// Whether this call of kind call, on the file, is one that fails; errno set when it is.
bool fails(Call call) {
  Fault& f = fault();
  if (f.call != call) return false;
  ++f.seen;
  if (f.seen < f.first || f.seen >= f.first + f.times) return false;
  errno = f.error;
  return true;
}

bool fails_on(int fd, Call call) {
  return fd >= 0 && fd < kMostDescriptors && marked[fd] && fails(call);
}

void mark(int fd, bool on) {
  if (fd >= 0 && fd < kMostDescriptors) marked[fd] = on;
}

template <typename T>
T next(const char* name) {
  return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

int opened(int fd, const char* path) {
  if (fd >= 0) mark(fd, is_the_file(path));
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (is_the_file(path) && fails(Call::Open)) return -1;
  static auto real = next<int (*)(const char*, int, ...)>("open");
  return opened(real(path, flags, mode), path);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (is_the_file(path) && fails(Call::Open)) return -1;
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  return opened(real(path, flags, mode), path);
}

int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (is_the_file(path) && fails(Call::Open)) return -1;
  static auto real = next<int (*)(int, const char*, int, ...)>("openat");
  return opened(real(folder, path, flags, mode), path);
}

FILE* fopen(const char* path, const char* how) {
  if (is_the_file(path) && fails(Call::Open)) return nullptr;
  static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  FILE* file = real(path, how);
  if (file) opened(fileno(file), path);
  return file;
}

FILE* fopen64(const char* path, const char* how) {
  if (is_the_file(path) && fails(Call::Open)) return nullptr;
  static auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
  FILE* file = real(path, how);
  if (file) opened(fileno(file), path);
  return file;
}

int close(int fd) {
  mark(fd, false);
  static auto real = next<int (*)(int)>("close");
  return real(fd);
}

ssize_t read(int fd, void* buffer, size_t size) {
  if (fails_on(fd, Call::Read)) return -1;
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  return real(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t at) {
  if (fails_on(fd, Call::Read)) return -1;
  static auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return real(fd, buffer, size, at);
}

ssize_t pread64(int fd, void* buffer, size_t size, off64_t at) {
  if (fails_on(fd, Call::Read)) return -1;
  static auto real = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  return real(fd, buffer, size, at);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  if (fails_on(fd, Call::Write)) return -1;
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t at) {
  if (fails_on(fd, Call::Write)) return -1;
  static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return real(fd, buffer, size, at);
}

}  // extern "C"
