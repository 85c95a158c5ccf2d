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

// Gives the terminal on standard input to a process group. SIGTTOU is held off meanwhile: a
// process outside the foreground group would be stopped by it otherwise. False when it fails.
static bool give_terminal(pid_t group) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  const bool given = tcsetpgrp(STDIN_FILENO, group) == 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return given;
}

// Waits for the counter (the leader of its process group) as wait_for_child does, and kills the
// whole group on a fatal stop. Ctrl-Z stops the group that has the terminal: then we stop as
// well with the terminal back, and once continued give it again and continue the group.
static void wait_for_counter(pid_t pid, bool has_terminal) {
  for (;;) {
    int status = 0;
    pid_t ended = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (ended == pid && !WIFSTOPPED(status)) return;
    if (ended < 0 && errno != EINTR) return;  // nothing left to wait for
    if (fatal_signal_pending()) {
      kill(-pid, SIGKILL);
      reap(pid);
      throw Interrupted{};
    }
    if (ended == pid) {
      if (has_terminal) give_terminal(getpgrp());
      suspend_process_now();
      if (has_terminal) give_terminal(pid);
      kill(-pid, SIGCONT);
      continue;
    }
    check_signals();  // Ctrl-Z from outside; a fatal stop was ruled out just above
    wait_for_signals(-1);
  }
}

void run_shell_command(const std::string& command) {
  install_signal_handlers();
  std::fflush(stdout);
  console_suspend();
  // A process group of its own, so that a fatal stop ends all it started; when we have the
  // terminal, it has it while it runs (Ctrl-C then reaches it alone), as a shell gives it a job.
  const bool has_terminal = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
  SpawnAttributes attributes(true);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    console_resume();
    return;
  }
  const bool handing =
      has_terminal && posix_spawn_file_actions_addtcsetpgrp_np(&actions, STDIN_FILENO) == 0;
  std::vector<std::string> args = {"sh", "-c", command};
  std::vector<char*> argv = argument_vector(args);
  pid_t pid = 0;
  const int started =
      posix_spawn(&pid, "/bin/sh", &actions, &attributes.attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started == 0) {
    // The terminal comes back on every way out of the wait, a fatal stop included.
    struct TakeBack {
      bool on;
      ~TakeBack() {
        if (on) give_terminal(getpgrp());
      }
    } take_back{handing};
    wait_for_counter(pid, handing);
  }
  console_resume();
}
