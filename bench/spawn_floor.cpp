// The floor of a tournament's time: ./c.exe run RUNS times, one after the other, the way the
// encounter loop runs it (same argument shape, standard input from /dev/null, standard output
// into L created or emptied, a process group of its own), with nothing read back.
//
// Usage: spawn_floor RUNS MATCHWORD NAME...
//   e.g. spawn_floor 1820 -m01 r01 r02 r03 r04  runs ./c.exe c -l200000 -m01 r01 r02 r03 r04

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: spawn_floor RUNS MATCHWORD NAME...\n");
    return 2;
  }
  const long runs = std::atol(argv[1]);
  std::vector<char*> args = {const_cast<char*>("c"), const_cast<char*>("-l200000"), argv[2]};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "L", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  for (long r = 0; r < runs; ++r) {
    pid_t pid = 0;
    int error = posix_spawn(&pid, "./c.exe", &files, &attributes, args.data(), environ);
    if (error != 0) {
      std::fprintf(stderr, "spawn_floor: cannot run ./c.exe: %s\n", std::strerror(error));
      return 1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  return 0;
}
