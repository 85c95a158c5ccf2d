#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/signals.h"

extern char** environ;

namespace {

// What a child starts with: nothing blocked, and the dispositions we changed put back
// (an ignored SIGPIPE would otherwise be inherited).
struct SpawnAttributes {
  posix_spawnattr_t attributes;

  explicit SpawnAttributes(bool own_group) {
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A process group of its own, so that Ctrl-C at the terminal does not reach it.
    if (own_group) flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &unblocked_mask());
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGPIPE, SIGCHLD, SIGCONT})
      sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

void reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Waits for pid to end, acting on signals meanwhile; a fatal one kills it (its whole
// process group when it has one of its own) and throws Interrupted.
void wait_for_child(pid_t pid, bool own_group) {
  for (;;) {
    int status = 0;
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return;
    if (ended < 0 && errno != EINTR) return;  // nothing left to wait for
    if (fatal_signal_pending()) {
      kill(own_group ? -pid : pid, SIGKILL);
      reap(pid);
      throw Interrupted{};
    }
    check_signals();  // Ctrl-Z; a fatal stop was ruled out just above
    wait_for_signals(-1);
  }
}

std::vector<char*> argument_vector(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The engine's side between vfork and exec: it shares our memory, so only async-signal-safe
// calls and nothing allocated; a failure is told back through *error.
[[noreturn]] void become_engine(const char* program, char* const* argv, const char* capture,
                                volatile int* error) {
  // An ignored SIGPIPE would outlive the exec; the handlers do not, and all signals are
  // blocked until then, so none of ours can run here.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &fallback, nullptr);
  setpgid(0, 0);  // a process group of its own, so that Ctrl-C at the terminal does not reach it
  int in = open("/dev/null", O_RDONLY);
  int out = in < 0 ? -1 : open(capture, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) {
    *error = errno;
    _exit(127);
  }
  if (in != STDIN_FILENO) close(in);
  if (out != STDOUT_FILENO) close(out);
  sigprocmask(SIG_SETMASK, &unblocked_mask(), nullptr);
  execve(program, argv, environ);
  *error = errno;
  _exit(127);
}

// vfork rather than posix_spawn: no stack to map and unmap for every engine run.
__attribute__((noinline)) long spawn_engine(const char* program, char* const* argv,
                                            const char* capture) {
  volatile int error = 0;
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  pid_t pid = vfork();
  if (pid == 0) become_engine(program, argv, capture, &error);
  int vfork_error = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return -static_cast<long>(vfork_error);
  if (error != 0) {
    reap(pid);
    return -static_cast<long>(error);
  }
  return pid;
}

}  // namespace

long start_program(const std::string& program, const std::vector<std::string>& args,
                   const std::string& capture) {
  install_signal_handlers();  // the wait relies on SIGCHLD being caught
  std::fflush(stdout);
  // A new file rather than an emptied one: emptying a file with data makes the file system
  // write it out on the next close, which would cost every run a disk write.
  unlink(capture.c_str());
  std::vector<char*> argv = argument_vector(args);
  return spawn_engine(program.c_str(), argv.data(), capture.c_str());
}

int run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& capture) {
  long pid = start_program(program, args, capture);
  if (pid < 0) return static_cast<int>(-pid);
  wait_for_child(static_cast<pid_t>(pid), true);
  return 0;
}

bool program_ended(long pid) {
  int status = 0;
  pid_t ended;
  while ((ended = waitpid(static_cast<pid_t>(pid), &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  return ended != 0;  // reaped now, or nothing left to wait for
}

void wait_for_programs(const std::vector<long>& running) {
  if (fatal_signal_pending()) {
    for (long pid : running) stop_program(pid);
    throw Interrupted{};
  }
  check_signals();  // Ctrl-Z; a fatal stop was ruled out just above
  wait_for_signals(-1);
}

void stop_program(long pid) {
  kill(-static_cast<pid_t>(pid), SIGKILL);
  reap(static_cast<pid_t>(pid));
}

void run_shell_command(const std::string& command) {
  install_signal_handlers();
  std::fflush(stdout);
  console_suspend();
  // Our own process group: the command has the console, and Ctrl-C reaches it as it reaches us.
  SpawnAttributes attributes(false);
  std::vector<std::string> args = {"sh", "-c", command};
  std::vector<char*> argv = argument_vector(args);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, &attributes.attributes, argv.data(), environ) == 0)
    wait_for_child(pid, false);
  console_resume();
}
