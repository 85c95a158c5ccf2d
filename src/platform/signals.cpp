#include "platform/signals.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exit.h"

namespace {

// Set by the handlers, read by the program; the handlers touch nothing else.
volatile sig_atomic_t stop_signals = 0;  // SIGINT, SIGTERM and SIGHUP received
volatile sig_atomic_t quit_signal = 0;   // SIGQUIT received: a fatal stop at any time
volatile sig_atomic_t stop_key = 0;      // SIGTSTP seen and not yet acted on
volatile sig_atomic_t continued = 0;     // SIGCONT seen and not yet acted on
volatile sig_atomic_t child_ended = 0;   // SIGCHLD seen; only wakes the wait

bool deferred = false;               // the first stop signal is only remembered
void (*before_stop)() = nullptr;     // gives the terminal back before Ctrl-Z stops us
void (*after_continue)() = nullptr;  // takes it again once we are continued
void (*child_end_hook)() = nullptr;  // looks at a child that no wait of the program takes
bool installed = false;              // the handlers are in place and the signals blocked

// The signals the program takes over and blocks outside wait_for_signals.
constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGCHLD};

sigset_t handled_set;    // kHandled as a set
sigset_t wait_mask;      // the mask found at install, less kHandled: used while waiting
sigset_t original_mask;  // the mask found at install
sigset_t empty_mask;     // what children start with
struct sigaction original_actions[sizeof kHandled / sizeof kHandled[0]];
struct sigaction original_pipe_action;

pid_t owner = 0;  // the process the handlers note signals for

// Notes a signal as its handler does.
void note_signal(int sig) {
  switch (sig) {
    case SIGTSTP:
      stop_key = 1;
      break;
    case SIGCONT:
      continued = 1;
      break;
    case SIGCHLD:
      child_ended = 1;
      break;
    case SIGQUIT:
      quit_signal = 1;
      break;
    default:
      stop_signals = stop_signals + 1;
  }
}

// An engine's side between vfork and exec shares our memory and our handlers: a signal it
// receives there is not ours. Its exec puts the defaults back.
void on_signal(int sig) {
  if (getpid() == owner) note_signal(sig);
}

// Installs handler for sig with the other handled signals held off while it runs.
void set_handler(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_mask = handled_set;
  action.sa_flags = 0;  // no SA_RESTART: a wait must come back to look at the flags
  sigaction(sig, &action, old);
}

// Ctrl-Z: the terminal as the user left it, then a real stop; on SIGCONT all is put back.
void suspend_process() {
  if (before_stop) before_stop();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
  raise(SIGTSTP);  // pending while blocked; delivered by the unblock below
  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, SIGTSTP);
  sigaddset(&stop_set, SIGCONT);
  sigprocmask(SIG_UNBLOCK, &stop_set, nullptr);
  // Here the process has stopped and been continued.
  sigprocmask(SIG_BLOCK, &handled_set, nullptr);
  set_handler(SIGTSTP, on_signal, nullptr);
  stop_key = 0;
  continued = 0;
  if (after_continue) after_continue();
}

}  // namespace

void suspend_process_now() { suspend_process(); }

void install_signal_handlers() {
  if (installed) return;
  owner = getpid();
  sigemptyset(&empty_mask);
  sigemptyset(&handled_set);
  for (int sig : kHandled) sigaddset(&handled_set, sig);
  sigprocmask(SIG_BLOCK, &handled_set, &original_mask);
  wait_mask = original_mask;
  for (int sig : kHandled) sigdelset(&wait_mask, sig);
  for (std::size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i)
    set_handler(kHandled[i], on_signal, &original_actions[i]);
  // A closed standard output makes writes fail instead of killing the process mid-save.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &original_pipe_action);
  installed = true;
}

void set_suspend_hooks(void (*release)(), void (*retake)()) {
  before_stop = release;
  after_continue = retake;
}

void set_child_end_hook(void (*hook)()) { child_end_hook = hook; }

// Runs the hook when a child's end woke the wait, and forgets that it did.
static void take_child_end() {
  const bool ended = child_ended != 0;
  child_ended = 0;
  if (ended && child_end_hook) child_end_hook();
}

int signals_received() { return stop_signals; }

void set_signals_deferred(bool defer) {
  // A signal that came before the deferring begins is still the fatal stop it was then.
  if (defer && !deferred) check_pending_signals();
  deferred = defer;
}

void forget_stop_request() { stop_signals = 0; }

bool fatal_signal_pending() {
  int received = stop_signals;
  return quit_signal || received >= 2 || (!deferred && received >= 1);
}

void check_signals() {
  if (fatal_signal_pending()) throw Interrupted{};
  if (stop_key) {
    suspend_process();
  } else if (continued) {
    // Continued after a stop we did not make ourselves: the key mode may have been lost.
    continued = 0;
    if (before_stop) before_stop();
    if (after_continue) after_continue();
  }
}

void check_pending_signals() {
  if (installed) {
    // Letting them in runs their handlers before the mask is put back.
    sigset_t blocked;
    sigprocmask(SIG_SETMASK, &wait_mask, &blocked);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
  }
  check_signals();
}

bool wait_for_signals(int fd, int timeout_ms) {
  const struct timespec bound = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  if (fd < 0 && installed) {
    // Only signals to wait for: the next one is taken as its handler would note it, without
    // the cost of running the handler (the wait for every engine run).
    siginfo_t info;
    int sig;
    if (timeout_ms >= 0) {
      // The same system call as the unbounded wait; EINTR or EAGAIN hand back to the caller,
      // who knows how much time is left.
      sig = sigtimedwait(&handled_set, &info, &bound);
    } else {
      // A stop and a continue from outside end the wait with EINTR, the SIGCONT still to come.
      while ((sig = sigwaitinfo(&handled_set, &info)) < 0 && errno == EINTR) {
      }
    }
    if (sig > 0) note_signal(sig);
    take_child_end();
    return false;
  }
  struct pollfd watched = {};
  watched.fd = fd;
  watched.events = POLLIN;
  const sigset_t* mask = installed ? &wait_mask : nullptr;
  int ready = ppoll(fd >= 0 ? &watched : nullptr, fd >= 0 ? 1 : 0,
                    timeout_ms >= 0 ? &bound : nullptr, mask);
  take_child_end();
  // A hang-up or an error also counts as readable: the read that follows reports it.
  return ready > 0 && (watched.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void wait_for_signals_or_input(const std::vector<int>& fds, std::vector<bool>& readable,
                               int timeout_ms) {
  std::vector<struct pollfd> watched(fds.size());
  for (std::size_t i = 0; i < fds.size(); ++i) {
    watched[i].fd = fds[i];
    watched[i].events = POLLIN;
  }
  struct timespec bound = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  const sigset_t* mask = installed ? &wait_mask : nullptr;
  const int ready = ppoll(watched.data(), watched.size(), timeout_ms < 0 ? nullptr : &bound, mask);
  take_child_end();
  readable.assign(fds.size(), false);
  for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i)
    readable[i] = (watched[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

const sigset_t& unblocked_mask() {
  sigemptyset(&empty_mask);
  return empty_mask;
}

void reset_signals_for_tests() {
  if (installed) {
    for (std::size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i)
      sigaction(kHandled[i], &original_actions[i], nullptr);
    sigaction(SIGPIPE, &original_pipe_action, nullptr);
    // Signals raised meanwhile are dropped (ignoring a pending signal discards it) rather
    // than delivered to the old dispositions when the mask is put back.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigset_t pending;
    sigpending(&pending);
    for (int sig : kHandled) {
      if (!sigismember(&pending, sig)) continue;
      struct sigaction old;
      sigaction(sig, &ignore, &old);
      sigaction(sig, &old, nullptr);
    }
    sigprocmask(SIG_SETMASK, &original_mask, nullptr);
  }
  installed = false;
  deferred = false;
  stop_signals = 0;
  quit_signal = 0;
  stop_key = 0;
  continued = 0;
  child_ended = 0;
}
