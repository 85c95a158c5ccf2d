#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/run_guard.h"
#include "platform/signals.h"

extern char** environ;

namespace {

// What a child starts with: nothing blocked, and the dispositions we changed put back
// (an ignored SIGPIPE would otherwise be inherited). error is the errno of the first step that
// failed, 0 when none did: no child may start with them half set.
struct SpawnAttributes {
  posix_spawnattr_t attributes;
  int error = 0;
  bool made = false;  // init succeeded: destroy is due

  explicit SpawnAttributes(bool own_group) {
    error = posix_spawnattr_init(&attributes);
    made = error == 0;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A process group of its own, so that Ctrl-C at the terminal does not reach it.
    if (own_group) flags |= POSIX_SPAWN_SETPGROUP;
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGPIPE, SIGCHLD, SIGCONT})
      sigaddset(&defaults, sig);
    if (error == 0) error = posix_spawnattr_setflags(&attributes, flags);
    if (error == 0) error = posix_spawnattr_setpgroup(&attributes, 0);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &unblocked_mask());
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &defaults);
  }
  ~SpawnAttributes() {
    if (made) posix_spawnattr_destroy(&attributes);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// How a child that ended with this wait status ended.
ProgramEnding ending_of(int status) {
  const bool signalled = WIFSIGNALED(status);
  return {signalled, signalled ? WTERMSIG(status) : WEXITSTATUS(status)};
}

// Puts into argv the pointers of args, then the null pointer.
void fill_argument_vector(std::vector<char*>& argv, const std::vector<std::string>& args) {
  argv.clear();
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
}

std::vector<char*> argument_vector(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  fill_argument_vector(argv, args);
  return argv;
}

// Puts into envp our environment with each NAME=value of extra in place of ours of that name.
void fill_environment_vector(std::vector<char*>& envp, const std::vector<std::string>& extra) {
  std::size_t ours = 0;
  for (char** entry = environ; entry && *entry; ++entry) ++ours;
  envp.clear();
  envp.reserve(ours + extra.size() + 1);  // one allocation, not one per doubling
  for (char** entry = environ; entry && *entry; ++entry) {
    bool replaced = false;
    // The first byte rules out nearly every entry: this runs for every entry at every start.
    for (const std::string& own : extra)
      if (**entry == own[0] && std::strncmp(*entry, own.c_str(), own.find('=') + 1) == 0)
        replaced = true;
    if (!replaced) envp.push_back(*entry);
  }
  for (const std::string& own : extra) envp.push_back(const_cast<char*>(own.c_str()));
  envp.push_back(nullptr);
}

// Our pid, asked once: the child of a fork asks again.
pid_t own_pid() {
  static pid_t pid = 0;
  static const bool forgotten_at_fork = pthread_atfork(nullptr, nullptr, [] { pid = 0; }) == 0;
  if (pid == 0 || !forgotten_at_fork) pid = getpid();
  return pid;
}

// The null device, opened once for the standard input of every engine run; -1 when it could
// not be opened, and then each run opens it for itself.
int null_device() {
  static int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // A standard descriptor would keep its close-on-exec flag through the dup2 that moves it
  // onto itself.
  return fd > STDERR_FILENO ? fd : -1;
}

// All the engine's side needs, made before vfork: the child shares our memory, so between
// vfork and exec it makes system calls on what is ready here and runs nothing of ours.
struct EngineStart {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* capture;
  int capture_fd;   // the capture open for the engine, or -1: the child makes it by name
  int null_input;   // the null device open for reading, or -1
  bool errors_too;  // standard error goes to the capture as well
  pid_t parent;
  std::atomic<pid_t>* listed;  // the guard's place for this run, filled in by the child
  struct sigaction fallback;   // SIG_DFL
  sigset_t unblocked;
  volatile int error;  // the errno that kept the child from the exec; 0 once it execs
};

[[noreturn]] void fail_child(EngineStart& start) {
  start.error = errno != 0 ? errno : EINVAL;
  _exit(127);
}

// The engine's side between vfork and exec; everything here holds up the parent, which waits
// for the exec. Our handlers stay until the exec puts the defaults back: one that runs here
// notes nothing, being in another process. An ignored SIGPIPE would outlive the exec.
[[noreturn]] void become_engine(EngineStart& start) {
  if (sigaction(SIGPIPE, &start.fallback, nullptr) != 0) fail_child(start);
  // A process group of its own, so that Ctrl-C at the terminal does not reach it.
  if (setpgid(0, 0) != 0) fail_child(start);
  // Listed before it can start anything: the guard ends the group should we die from here on.
  start.listed->store(getpid());
  // The engine dies with us; if we are gone already, the parent has changed.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_child(start);
  if (getppid() != start.parent) _exit(127);
  const bool own_null = start.null_input < 0;
  int in = own_null ? open("/dev/null", O_RDONLY) : start.null_input;
  if (in < 0) fail_child(start);
  const bool own_out = start.capture_fd < 0;
  int out = own_out ? open(start.capture, O_WRONLY | O_CREAT | O_TRUNC, 0666) : start.capture_fd;
  if (out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) fail_child(start);
  if (start.errors_too && dup2(out, STDERR_FILENO) < 0) fail_child(start);
  if (own_null && in != STDIN_FILENO && close(in) != 0) fail_child(start);
  if (own_out && out != STDOUT_FILENO && close(out) != 0) fail_child(start);
  // Nothing else of ours reaches the engine: the log, a lock, the null device opened once. An
  // older kernel lacks the call; our own descriptors are then closed at the exec.
  if (close_range(3, ~0U, 0) != 0 && errno != ENOSYS) fail_child(start);
  if (sigprocmask(SIG_SETMASK, &start.unblocked, nullptr) != 0) fail_child(start);
  execve(start.program, start.argv, start.envp);
  fail_child(start);
}

// vfork rather than posix_spawn: no stack to map and unmap for every engine run. The signals
// with our handlers are blocked already (install_signal_handlers has run) until the child's
// last step before the exec.
__attribute__((noinline)) long spawn_engine(EngineStart& start) {
  start.error = 0;
  pid_t pid = vfork();
  if (pid == 0) become_engine(start);
  if (pid < 0) return -static_cast<long>(errno);
  if (start.error != 0) {
    reap_child(pid);
    start.listed->store(0);
    return -static_cast<long>(start.error);
  }
  return pid;
}

// A child of start_forked_work not yet given back, and its end when reap_ended_program took it.
struct ForkedChild {
  pid_t pid = 0;
  bool ended = false;
  bool succeeded = false;
};

std::vector<ForkedChild>& forked_children() {
  static std::vector<ForkedChild> children;
  return children;
}

bool succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Keeps the end of a child of start_forked_work that a wait for any child took; whether pid
// was one.
bool keep_forked_end(pid_t pid, int status) {
  for (ForkedChild& child : forked_children()) {
    if (child.pid != pid) continue;
    child.ended = true;
    child.succeeded = succeeded(status);
    return true;
  }
  return false;
}

// Closes every descriptor from 3 up, where the kernel lacks close_range too.
void close_descriptors_from_3() {
  if (close_range(3, ~0U, 0) == 0 || errno != ENOSYS) return;
  const long most = sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (most > 0 && most < 65536 ? most : 65536); ++fd) close(fd);
}

// The child's side of start_forked_work. Its stop signals are its parent's to act on: ignored
// here, so that the pending ones go too. A pipe of ours it held would keep a worker waiting for
// its end, a capture or the log would stay open: it keeps none.
[[noreturn]] void run_forked_work(const std::function<bool()>& work, pid_t parent, long owner) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
    if (sigaction(sig, &ignore, nullptr) != 0) _exit(1);
  // It dies with us; if we are gone already, the parent has changed.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
  close_descriptors_from_3();
  set_temporary_owner(owner);
  bool done = false;
  try {
    done = work();
  } catch (...) {
    done = false;
  }
  _exit(done ? 0 : 1);
}

}  // namespace

int make_capture(const std::string& capture) {
  if (unlink(capture.c_str()) != 0 && errno != ENOENT) return -1;
  // Appending: the engine's writes land at the end however far the last run's moved the offset
  // it shares with us, so that emptying the file for the next run is all a reuse costs.
  int fd =
      open_leaving_access_time(capture, O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  // A standard descriptor would lose its close-on-exec flag in the dup2 onto itself.
  if (fd >= 0 && fd <= STDERR_FILENO) {
    close(fd);
    fd = -1;
  }
  return fd;
}

bool empty_capture(int fd) { return ftruncate(fd, 0) == 0; }

long start_program(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::string& capture,
                   int capture_fd, bool errors_to_capture) {
  install_signal_handlers();  // the wait relies on SIGCHLD being caught
  std::fflush(stdout);
  // An entry without a name and '=' would match every entry of ours that shares its first byte.
  for (const std::string& entry : environment)
    if (entry.find('=') == std::string::npos || entry[0] == '=') return -EINVAL;
  // A new file rather than an emptied one: emptying a file with data makes the file system
  // write it out on the next close, which would cost every run a disk write.
  if (capture_fd < 0 && unlink(capture.c_str()) != 0 && errno != ENOENT)
    return -static_cast<long>(errno);
  if (!guard_engine_runs()) return -static_cast<long>(errno != 0 ? errno : EAGAIN);
  std::atomic<pid_t>* listed = reserve_run_slot();
  if (!listed) return -static_cast<long>(EAGAIN);
  // Kept from one start to the next with their room: the child is done with them at its exec,
  // before this returns.
  static std::vector<char*> argv, envp;
  fill_argument_vector(argv, args);
  fill_environment_vector(envp, environment);
  EngineStart start = {};
  start.program = program.c_str();
  start.argv = argv.data();
  start.envp = envp.data();
  start.capture = capture.c_str();
  start.capture_fd = capture_fd;
  start.null_input = null_device();
  start.errors_too = errors_to_capture;
  start.parent = own_pid();
  start.listed = listed;
  start.fallback.sa_handler = SIG_DFL;
  long pid = -EINVAL;  // what sigemptyset reports, should it ever fail
  if (sigemptyset(&start.fallback.sa_mask) == 0 && sigemptyset(&start.unblocked) == 0)
    pid = spawn_engine(start);
  return pid;
}

long reap_ended_program(ProgramEnding* ending) {
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (remake_guard_if(pid)) continue;  // killed by someone: another takes over at once
    if (pid > 0 && keep_forked_end(pid, status)) continue;
    if (pid > 0 && ending) *ending = ending_of(status);
    // What the engine started and left behind ends with the run.
    if (pid > 0 && is_listed_run(pid)) end_run_after_leader(pid, WIFSIGNALED(status));
    if (pid >= 0) return pid;
    if (errno != EINTR) return -1;  // ECHILD: no child is left
  }
}

std::string signal_label(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation ? std::string("SIG") + abbreviation : std::to_string(signal);
}

std::string signal_description(int signal) { return strsignal(signal); }

bool child_has_ended(long pid) {
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

ProgramEnding reap_child(long pid) {
  int status = 0;
  while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  return ending_of(status);
}

// The signal to the process group leader leads, or to leader alone when it has none (yet).
static void signal_process_group(long leader, int signal) {
  if (kill(-static_cast<pid_t>(leader), signal) != 0) kill(static_cast<pid_t>(leader), signal);
}

void terminate_process_group(long leader) { signal_process_group(leader, SIGTERM); }

void kill_process_group(long leader) { signal_process_group(leader, SIGKILL); }

std::string own_program_folder() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  std::string path(self, static_cast<std::size_t>(length));
  path.resize(path.rfind('/') + 1);
  return path;
}

std::string program_beside_self(const std::string& name) {
  std::string path = own_program_folder();
  if (path.empty()) return "";
  path += name;
  return access(path.c_str(), X_OK) == 0 ? path : "";
}

std::size_t open_file_limit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
  if (files.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(files.rlim_cur);
}

void wait_for_program_or_signal(int timeout_ms) {
  check_signals();  // a fatal stop throws; Ctrl-Z suspends
  wait_for_signals(-1, timeout_ms);
}

void stop_program(long pid) { stop_programs({pid}); }

void stop_programs(const std::vector<long>& pids) {
  // Their groups, which the engines' own children share, all at once.
  std::vector<pid_t> groups(pids.begin(), pids.end());
  end_run_groups(groups);
  for (pid_t pid : groups) {
    kill(pid, SIGKILL);  // an engine that left its group is not in it
    reap_child(pid);
    release_run(pid);
  }
}

long start_forked_work(const std::function<bool()>& work) {
  install_signal_handlers();  // its end must wake the waits, SIGCHLD caught
  std::vector<ForkedChild>& children = forked_children();
  try {
    children.reserve(children.size() + 1);  // nothing to fail once it runs
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  }
  const pid_t parent = getpid();
  const long owner = temporary_owner();
  const pid_t pid = fork();
  if (pid < 0) return -static_cast<long>(errno);
  if (pid == 0) run_forked_work(work, parent, owner);
  children.push_back(ForkedChild{pid, false, false});
  return pid;
}

ForkedWork forked_work_state(long pid) {
  std::vector<ForkedChild>& children = forked_children();
  auto child = std::find_if(children.begin(), children.end(),
                            [pid](const ForkedChild& c) { return c.pid == pid; });
  if (child == children.end()) return ForkedWork::Failed;
  if (!child->ended) {
    int status = 0;
    pid_t got = 0;
    while ((got = waitpid(child->pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == 0) return ForkedWork::Running;
    child->succeeded = got == child->pid && succeeded(status);  // ECHILD: its end was lost
  }
  const ForkedWork outcome = child->succeeded ? ForkedWork::Succeeded : ForkedWork::Failed;
  children.erase(child);
  return outcome;
}

ForkedWork wait_for_forked_work(long pid) {
  for (;;) {
    const ForkedWork state = forked_work_state(pid);
    if (state != ForkedWork::Running) return state;
    if (fatal_signal_pending()) {
      stop_forked_work(pid);
      return ForkedWork::Failed;
    }
    wait_for_signals(-1);  // its end comes as SIGCHLD, blocked until this wait
  }
}

void stop_forked_work(long pid) {
  std::vector<ForkedChild>& children = forked_children();
  auto child = std::find_if(children.begin(), children.end(),
                            [pid](const ForkedChild& c) { return c.pid == pid; });
  if (child == children.end()) return;
  if (!child->ended) {
    kill(child->pid, SIGKILL);
    reap_child(child->pid);
  }
  children.erase(child);
}

long start_piped_shell(const std::string& script, const std::vector<std::string>& words,
                       int& to_child, int& from_child) {
  install_signal_handlers();
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return -static_cast<long>(errno);
  if (pipe2(out, O_CLOEXEC) != 0) {
    const int error = errno;
    close(in[0]);
    close(in[1]);
    return -static_cast<long>(error);
  }
  posix_spawn_file_actions_t actions;
  int error = posix_spawn_file_actions_init(&actions);
  pid_t pid = 0;
  if (error == 0) {
    // dup2 clears close-on-exec on the copies; closefrom leaves the child nothing else of ours.
    error = posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (error == 0) {
      SpawnAttributes attributes(true);
      std::vector<std::string> args = {"sh", "-c", script};
      args.insert(args.end(), words.begin(), words.end());
      std::vector<char*> argv = argument_vector(args);
      error = attributes.error;
      if (error == 0)
        error =
            posix_spawn(&pid, "/bin/sh", &actions, &attributes.attributes, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  close(in[0]);
  close(out[1]);
  if (error != 0) {
    close(in[1]);
    close(out[0]);
    return -static_cast<long>(error);
  }
  to_child = in[1];
  from_child = out[0];
  return pid;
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

// Waits for the counter (the leader of its process group), acting on signals meanwhile, and
// kills the whole group on a fatal stop. Ctrl-Z stops the group that has the terminal: then we stop
// as well with the terminal back, and once continued give it again and continue the group.
static void wait_for_counter(pid_t pid, bool has_terminal) {
  for (;;) {
    int status = 0;
    pid_t ended = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (ended == pid && !WIFSTOPPED(status)) return;
    if (ended < 0 && errno != EINTR) return;  // nothing left to wait for
    if (fatal_signal_pending()) {
      kill(-pid, SIGKILL);
      reap_child(pid);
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
  if (attributes.error != 0 || posix_spawn_file_actions_init(&actions) != 0) {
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
