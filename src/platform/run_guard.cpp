#include "platform/run_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/signals.h"

namespace {

// Runs under way at once: -j holds at 256, a worker runs one.
constexpr std::size_t kSlots = 1024;

// The groups of the runs under way, 0 for a free place; shared with the guard.
struct RunList {
  std::atomic<pid_t> group[kSlots];
};
static_assert(std::atomic<pid_t>::is_always_lock_free, "shared with another process");

RunList* runs = nullptr;  // mapped once, shared with every guard made after
std::size_t in_use = 0;   // places at and past this one are free
pid_t guard = 0;          // the guard's pid; 0 when there is none

// What the guard is woken by: our death (prctl), or a stray signal it looks past.
constexpr int kParentGone = SIGUSR1;

// How long an end waits at most for killed processes that are not our children to be gone.
constexpr int kGoneWaitMs = 2000;

// The state and group of a process, from /proc/PID/stat; false when it is not there.
bool process_state(pid_t pid, char& state, pid_t& group) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // The name in parentheses may hold anything: the fields go on after its last ')'.
  const char* after = std::strrchr(text, ')');
  long ppid = 0, pgrp = 0;
  if (!after || std::sscanf(after + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) return false;
  group = static_cast<pid_t>(pgrp);
  return true;
}

// A name of digits only, as its number; 0 otherwise.
pid_t number_of(const char* name) {
  if (*name == '\0') return 0;
  long value = 0;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9' || value > 99999999) return 0;
    value = value * 10 + (*c - '0');
  }
  return static_cast<pid_t>(value);
}

// The processes in any of the groups.
std::vector<pid_t> members_of(const std::vector<pid_t>& groups) {
  std::vector<pid_t> members;
  DIR* proc = opendir("/proc");
  if (!proc) return members;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = number_of(entry->d_name);
    char state = 0;
    pid_t group = 0;
    if (pid > 0 && process_state(pid, state, group) &&
        std::find(groups.begin(), groups.end(), group) != groups.end())
      members.push_back(pid);
  }
  closedir(proc);
  return members;
}

// Waits until each process has ended (a zombie does nothing more), for a bounded time.
void wait_until_gone(const std::vector<pid_t>& pids) {
  for (int waited = 0; waited < kGoneWaitMs; ++waited) {
    bool all_gone = true;
    for (pid_t pid : pids) {
      char state = 0;
      pid_t group = 0;
      if (process_state(pid, state, group) && state != 'Z' && state != 'X') all_gone = false;
    }
    if (all_gone) return;
    const timespec millisecond = {0, 1000000};
    nanosleep(&millisecond, nullptr);
  }
}

// libfaketime's semaphore and shared memory object named after a process.
void remove_clock_objects(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/dev/shm/faketime_shm_%ld", static_cast<long>(pid));
  unlink(path);
  std::snprintf(path, sizeof path, "/dev/shm/sem.faketime_sem_%ld", static_cast<long>(pid));
  unlink(path);
}

// The pid in a name of libfaketime's objects; 0 for any other name.
pid_t clock_object_owner(const char* name) {
  for (const char* prefix : {"faketime_shm_", "sem.faketime_sem_"}) {
    const std::size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) == 0) return number_of(name + length);
  }
  return 0;
}

// The guard's life: away from the terminal's signals and every file of ours (a lock held open
// here would outlive us, a worker's pipe would not end), it clears what earlier guards could
// not, waits for our death and then ends every run still listed.
[[noreturn]] void keep_guard(pid_t parent, RunList* list) {
  setpgid(0, 0);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  if (close_range(0, ~0U, 0) != 0)
    for (int fd = 0; fd < 1024; ++fd) close(fd);
  if (prctl(PR_SET_PDEATHSIG, kParentGone) != 0) _exit(1);
  prctl(PR_SET_NAME, "vorlane-guard");  // as ps and top show it
  remove_stale_clock_objects();
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, kParentGone);
  // Reparented once we are gone; a signal from anyone else changes nothing.
  while (getppid() == parent) sigwaitinfo(&wake, nullptr);
  std::vector<pid_t> groups;
  for (std::size_t i = 0; i < kSlots; ++i)
    if (const pid_t group = list->group[i].load(); group > 0) groups.push_back(group);
  if (!groups.empty()) end_run_groups(groups);
  _exit(0);
}

}  // namespace

bool guard_engine_runs() {
  if (guard > 0) return true;
  // A child of a fork of ours guards its own runs, in a list of its own.
  static const bool forgotten_at_fork = pthread_atfork(nullptr, nullptr, [] {
                                          runs = nullptr;
                                          in_use = 0;
                                          guard = 0;
                                        }) == 0;
  if (!forgotten_at_fork) return false;
  if (!runs) {
    void* shared =
        mmap(nullptr, sizeof(RunList), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return false;
    runs = new (shared) RunList{};
  }
  // Every wait that a child's end wakes looks whether the guard was that child.
  set_child_end_hook(remake_guard_if_ended);
  const pid_t parent = getpid();
  RunList* list = runs;
  const pid_t pid = fork();
  if (pid == 0) keep_guard(parent, list);
  if (pid < 0) return false;
  guard = pid;
  return true;
}

std::atomic<pid_t>* reserve_run_slot() {
  if (!runs || guard <= 0) return nullptr;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (runs->group[i].load(std::memory_order_relaxed) != 0) continue;
    in_use = std::max(in_use, i + 1);
    return &runs->group[i];
  }
  return nullptr;
}

bool is_listed_run(pid_t pid) {
  for (std::size_t i = 0; runs && i < in_use; ++i)
    if (runs->group[i].load(std::memory_order_relaxed) == pid) return true;
  return false;
}

void release_run(pid_t leader) {
  for (std::size_t i = 0; runs && i < in_use; ++i)
    if (runs->group[i].load(std::memory_order_relaxed) == leader) runs->group[i].store(0);
  while (in_use > 0 && runs->group[in_use - 1].load(std::memory_order_relaxed) == 0) --in_use;
}

bool remake_guard_if(pid_t pid) {
  if (pid <= 0 || pid != guard) return false;
  guard = 0;
  // Should the fork fail now, the next run's start tries again, and fails if it fails too.
  guard_engine_runs();
  return true;
}

void remake_guard_if_ended() {
  if (guard <= 0) return;
  pid_t got = 0;
  while ((got = waitpid(guard, nullptr, WNOHANG)) < 0 && errno == EINTR) {
  }
  // ECHILD: it is no child of ours any more, so it has ended too.
  if (got == guard || (got < 0 && errno == ECHILD)) remake_guard_if(guard);
}

void end_run_groups(const std::vector<pid_t>& groups) {
  std::vector<pid_t> live;
  for (pid_t group : groups)
    if (kill(-group, SIGSTOP) == 0) live.push_back(group);
  std::vector<pid_t> members;
  if (!live.empty()) members = members_of(live);
  for (pid_t group : live) kill(-group, SIGKILL);
  // A process killed inside the call that makes an object makes it before it dies.
  wait_until_gone(members);
  for (pid_t pid : members) remove_clock_objects(pid);
  for (pid_t group : groups) remove_clock_objects(group);
}

void end_run_after_leader(pid_t leader, bool leader_killed) {
  // The group's number stays taken while any process of it is left: none can be another's.
  if (kill(-leader, SIGSTOP) == 0)
    end_run_groups({leader});
  else if (leader_killed)
    remove_clock_objects(leader);
  release_run(leader);
}

void remove_stale_clock_objects() {
  DIR* shm = opendir("/dev/shm");
  if (!shm) return;
  const uid_t me = geteuid();
  while (const dirent* entry = readdir(shm)) {
    const pid_t owner = clock_object_owner(entry->d_name);
    struct stat info;
    if (owner <= 0 || fstatat(dirfd(shm), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        info.st_uid != me || !S_ISREG(info.st_mode))
      continue;
    // Only a process that has ended leaves them: a live one may still use its own.
    if (kill(owner, 0) != 0 && errno == ESRCH) unlinkat(dirfd(shm), entry->d_name, 0);
  }
  closedir(shm);
}
