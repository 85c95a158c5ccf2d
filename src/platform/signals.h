#pragma once
// SIGINT, SIGTERM and SIGHUP: remembered by the handlers, acted on by the program; SIGQUIT: a
// fatal stop at any time.
#include <csignal>
#include <vector>

/// Installs the handlers; the signals stay blocked but inside wait_for_signals, so none is lost.
/// A second call, before reset_signals_for_tests, does nothing.
void install_signal_handlers();
/// What Ctrl-Z does around the stop: release gives the terminal back, retake takes it again
/// once continued (the console registers its own, so that signals need not know it).
void set_suspend_hooks(void (*release)(), void (*retake)());
/// What a wait that a child's end woke runs before it returns: the guard's look at whether it
/// was the child that ended.
void set_child_end_hook(void (*hook)());
/// How many of SIGINT, SIGTERM and SIGHUP have arrived.
int signals_received();
/// false (the start): any signal is a fatal stop; true (the encounter loop): the first is only
/// remembered, the second is a fatal stop. Turning it on first acts on signals that came before
/// (check_pending_signals): one of them throws Interrupted.
void set_signals_deferred(bool deferred);
/// Forgets the SIGINT, SIGTERM and SIGHUP received so far: a request to save that could not be
/// met is no longer pending.
void forget_stop_request();
/// Whether the signals received so far call for a fatal stop.
bool fatal_signal_pending();
/// Throws Interrupted when the signals received call for a fatal stop; on Ctrl-Z suspends
/// with the terminal restored.
void check_signals();
/// check_signals for the signals that arrived while blocked too: they are let in first.
void check_pending_signals();
/// Stops the process as Ctrl-Z does, with the terminal restored; returns once continued.
void suspend_process_now();
/// Waits until a signal arrives (SIGCHLD included), with the signals unblocked only meanwhile;
/// with fd >= 0 also returns when it is readable; with timeout_ms >= 0 returns after that long
/// at most (and may return early). Returns true when fd is readable.
bool wait_for_signals(int fd, int timeout_ms = -1);
/// wait_for_signals for several descriptors and at most timeout_ms (-1: no bound): sets
/// readable[i] for each fds[i] that is readable (or hung up), the others to false.
void wait_for_signals_or_input(const std::vector<int>& fds, std::vector<bool>& readable,
                               int timeout_ms);
/// The signal mask that children must start with (nothing blocked).
const sigset_t& unblocked_mask();
/// Tests only: puts back the dispositions and mask found at install and forgets every signal.
void reset_signals_for_tests();
