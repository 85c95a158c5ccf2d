#include "platform/signals.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/process.h"
#include "support/runners.h"
#include "support/scratch.h"

namespace {

// The handlers are process-wide: every test starts and ends with none of them, in a scratch
// directory of its own.
class Signals : public SignalStateTest {};

// The process whose id a script wrote into the file "pid" no longer exists: it was reaped.
void expect_pid_file_process_gone() {
  pid_t pid = static_cast<pid_t>(std::stol(read_whole("pid")));
  int gone = kill(pid, 0);
  int reason = errno;
  EXPECT_EQ(gone, -1);
  EXPECT_EQ(reason, ESRCH);
}

// Lets a raised signal in: it stays pending while blocked and arrives in the wait.
void deliver(int sig) {
  raise(sig);
  wait_for_signals(-1);
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "SIGHUP";
  }
}

// A vfork child that receives sig and ends, as an engine's side could before its exec.
__attribute__((noinline)) pid_t vfork_receiving(int sig) {
  pid_t pid = vfork();
  if (pid == 0) {
    kill(getpid(), sig);  // pending while blocked, handled at the unblock
    sigprocmask(SIG_SETMASK, &unblocked_mask(), nullptr);
    _exit(0);
  }
  return pid;
}

bool is_key_mode(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return false;
  return (t.c_lflag & (ICANON | ECHO)) == 0;
}

}  // namespace

TEST_F(Signals, BlockedOutsideTheWaitAndPutBackByTheReset) {
  sigset_t before;
  sigprocmask(SIG_BLOCK, nullptr, &before);
  install_signal_handlers();
  install_signal_handlers();  // a second call changes nothing
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGCHLD}) {
    SCOPED_TRACE(sig);
    EXPECT_TRUE(sigismember(&blocked, sig));
    struct sigaction action;
    sigaction(sig, nullptr, &action);
    EXPECT_NE(action.sa_handler, SIG_DFL);
    EXPECT_NE(action.sa_handler, SIG_IGN);
    EXPECT_EQ(action.sa_flags & SA_RESTART, 0);
  }
  struct sigaction pipe_action;
  sigaction(SIGPIPE, nullptr, &pipe_action);
  EXPECT_EQ(pipe_action.sa_handler, SIG_IGN);
  const sigset_t& children = unblocked_mask();
  for (int sig = 1; sig < 32; ++sig) EXPECT_FALSE(sigismember(&children, sig)) << sig;

  reset_signals_for_tests();
  sigset_t after;
  sigprocmask(SIG_BLOCK, nullptr, &after);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGCHLD, SIGPIPE}) {
    SCOPED_TRACE(sig);
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig));
    struct sigaction action;
    sigaction(sig, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
  }
}

TEST_F(Signals, FirstSignalIsFatalOnlyBeforeTheLoop) {
  struct Case {
    bool deferred;
    std::vector<int> arriving;
    bool fatal;
  } cases[] = {
      {false, {}, false},
      {false, {SIGINT}, true},
      {false, {SIGHUP}, true},
      {true, {}, false},
      {true, {SIGTERM}, false},
      {true, {SIGINT}, false},
      {true, {SIGHUP, SIGTERM}, true},
      {true, {SIGINT, SIGINT, SIGINT}, true},
  };
  for (const Case& c : cases) {
    std::string name = c.deferred ? "deferred:" : "at start:";
    for (int sig : c.arriving) name += std::string(" ") + signal_name(sig);
    SCOPED_TRACE(name);
    reset_signals_for_tests();
    install_signal_handlers();
    set_signals_deferred(c.deferred);
    for (int sig : c.arriving) deliver(sig);
    EXPECT_EQ(signals_received(), static_cast<int>(c.arriving.size()));
    EXPECT_EQ(fatal_signal_pending(), c.fatal);
    if (c.fatal)
      EXPECT_THROW(check_signals(), Interrupted);
    else
      EXPECT_NO_THROW(check_signals());
  }
}

TEST_F(Signals, QuitIsAFatalStopAtAnyTime) {
  for (bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "deferred" : "at start");
    reset_signals_for_tests();
    install_signal_handlers();
    set_signals_deferred(deferred);
    deliver(SIGQUIT);
    EXPECT_EQ(signals_received(), 0);
    EXPECT_TRUE(fatal_signal_pending());
    EXPECT_THROW(check_signals(), Interrupted);
  }
}

// An engine's side between vfork and exec runs on our memory with our handlers: what it
// receives there is not ours to act on.
TEST_F(Signals, ASignalToTheEngineBeforeItsExecIsNotOurs) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    reset_signals_for_tests();
    install_signal_handlers();
    set_signals_deferred(true);
    pid_t pid = vfork_receiving(sig);
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(signals_received(), 0);
    EXPECT_FALSE(fatal_signal_pending());
  }
}

TEST_F(Signals, ASignalThatCameWithAKeyIsActedOnFirst) {
  // The signal is raised while blocked, so that only a look at the pending ones can see it;
  // the key is readable at the same time.
  struct Case {
    const char* name;
    bool held;      // the key was seen first by key_waiting
    bool deferred;  // in the encounter loop a first signal only asks for a save
    int sig;
    bool fatal;
  } cases[] = {
      {"SIGTERM at start", false, false, SIGTERM, true},
      {"SIGTERM at start, key held", true, false, SIGTERM, true},
      {"SIGQUIT in the loop", false, true, SIGQUIT, true},
      {"SIGINT in the loop", true, true, SIGINT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_signals_for_tests();
    reset_console_for_tests();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    install_signal_handlers();
    set_signals_deferred(c.deferred);
    ASSERT_EQ(write(ends[1], "N", 1), 1);
    if (c.held) {
      ASSERT_TRUE(key_waiting());
    }
    raise(c.sig);
    if (c.fatal) {
      EXPECT_THROW(read_key(), Interrupted);
    } else {
      EXPECT_EQ(read_key(), 'N');
      EXPECT_EQ(signals_received(), 1);
    }
    close(ends[1]);
  }
}

TEST_F(Signals, ASignalBeforeTheLoopStaysFatalWhenTheLoopBegins) {
  install_signal_handlers();
  raise(SIGTERM);  // pending: nothing has looked at the signals since
  EXPECT_THROW(set_signals_deferred(true), Interrupted);
  reset_signals_for_tests();
  install_signal_handlers();
  EXPECT_NO_THROW(set_signals_deferred(true));
  raise(SIGTERM);
  EXPECT_NO_THROW(set_signals_deferred(true));  // already deferring: only remembered
  wait_for_signals(-1);
  EXPECT_EQ(signals_received(), 1);
  EXPECT_FALSE(fatal_signal_pending());
}

TEST_F(Signals, AForgottenRequestMakesTheNextSignalAFirstOneAgain) {
  install_signal_handlers();
  set_signals_deferred(true);
  deliver(SIGTERM);
  EXPECT_EQ(signals_received(), 1);
  forget_stop_request();
  EXPECT_EQ(signals_received(), 0);
  deliver(SIGHUP);
  EXPECT_EQ(signals_received(), 1);
  EXPECT_FALSE(fatal_signal_pending());
  deliver(SIGINT);
  EXPECT_TRUE(fatal_signal_pending());
}

TEST_F(Signals, WaitEndsOnASignalOrReadableInput) {
  install_signal_handlers();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // A signal raised before the wait is not lost: the wait returns at once.
  raise(SIGCHLD);
  EXPECT_FALSE(wait_for_signals(ends[0]));
  raise(SIGTERM);
  EXPECT_FALSE(wait_for_signals(-1));
  EXPECT_EQ(signals_received(), 1);
  ASSERT_EQ(write(ends[1], "k", 1), 1);
  EXPECT_TRUE(wait_for_signals(ends[0]));
  close(ends[1]);
  close(ends[0]);
}

TEST_F(Signals, ReadKeyWaitsThroughOneDeferredSignalAndStopsOnTheSecond) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
  install_signal_handlers();
  set_signals_deferred(true);
  deliver(SIGINT);
  ASSERT_EQ(write(ends[1], "k", 1), 1);
  EXPECT_EQ(read_key(), 'k');
  raise(SIGTERM);  // arrives while read_key waits on the open, empty pipe
  EXPECT_THROW(read_key(), Interrupted);
  EXPECT_EQ(signals_received(), 2);
  close(ends[1]);
}

TEST_F(Signals, EngineRunFinishesOnOneDeferredSignalAndIsKilledOnTheSecond) {
  // Two of the same signal sent at once may merge into one, as POSIX allows: pairs differ.
  struct Case {
    const char* name;
    bool deferred;
    std::vector<int> sent;  // what the running program sends us, in order
    bool interrupted;
  } cases[] = {
      {"one deferred SIGTERM", true, {SIGTERM}, false},
      {"one deferred SIGINT", true, {SIGINT}, false},
      {"deferred SIGTERM and SIGHUP", true, {SIGTERM, SIGHUP}, true},
      {"deferred SIGHUP and SIGINT", true, {SIGHUP, SIGINT}, true},
      {"one SIGINT before the loop", false, {SIGINT}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_signals_for_tests();
    std::filesystem::remove("finished");
    install_signal_handlers();
    set_signals_deferred(c.deferred);
    std::string script = "echo $$ > pid; ";
    for (int sig : c.sent) script += std::string("kill -") + (signal_name(sig) + 3) + " $PPID; ";
    script += "sleep 0.3; echo done; touch finished";
    if (c.interrupted) {
      EXPECT_THROW(run_to_end("/bin/sh", {"sh", "-c", script}, "L"), Interrupted);
      // Killed before it could finish, and reaped before run_to_end gave up on it.
      EXPECT_FALSE(std::filesystem::exists("finished"));
      expect_pid_file_process_gone();
      EXPECT_EQ(read_whole("L"), "");
    } else {
      EXPECT_EQ(run_to_end("/bin/sh", {"sh", "-c", script}, "L"), 0);
      EXPECT_TRUE(std::filesystem::exists("finished"));
      EXPECT_EQ(read_whole("L"), "done\n");
    }
    EXPECT_EQ(signals_received(), static_cast<int>(c.sent.size()));
  }
}

TEST_F(Signals, CounterCommandIsKilledOnTheSecondSignal) {
  install_signal_handlers();
  set_signals_deferred(true);
  EXPECT_THROW(run_shell_command(
                   "echo $$ > pid; kill -TERM $PPID; kill -HUP $PPID; sleep 0.3; touch finished"),
               Interrupted);
  EXPECT_FALSE(std::filesystem::exists("finished"));
  expect_pid_file_process_gone();
  EXPECT_EQ(signals_received(), 2);
}

// Ctrl-Z and a stop from outside, in a child on a terminal of its own: while stopped the
// terminal has its original mode, once continued the key mode is back.
TEST_F(Signals, StopAndContinueGiveTheTerminalBackAndTakeItAgain) {
  struct Case {
    const char* name;
    bool own_stop;  // SIGTSTP handled by check_signals, or SIGSTOP sent from outside
  } cases[] = {{"Ctrl-Z", true}, {"stopped from outside", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios original;
    ASSERT_EQ(tcgetattr(slave, &original), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setpgid(0, 0);  // a group with a parent outside it, so that a stop is not discarded
      dup2(slave, STDIN_FILENO);
      reset_console_for_tests();
      reset_signals_for_tests();
      install_signal_handlers();
      console_open();
      if (c.own_stop) raise(SIGTSTP);
      if (write(ready[1], "r", 1) != 1) _exit(9);
      wait_for_signals(-1);
      check_signals();
      int result = 0;
      if (!is_key_mode(STDIN_FILENO)) result |= 1;
      struct sigaction action;
      sigaction(SIGTSTP, nullptr, &action);
      if (action.sa_handler == SIG_DFL) result |= 2;
      sigset_t blocked;
      sigprocmask(SIG_BLOCK, nullptr, &blocked);
      if (!sigismember(&blocked, SIGTSTP)) result |= 4;
      _exit(result);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    if (!c.own_stop) kill(child, SIGSTOP);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    EXPECT_EQ(WSTOPSIG(status), c.own_stop ? SIGTSTP : SIGSTOP);
    if (c.own_stop) {
      EXPECT_FALSE(is_key_mode(slave));
    } else {
      // The shell puts its own mode back while we are stopped.
      EXPECT_TRUE(is_key_mode(slave));
      tcsetattr(slave, TCSANOW, &original);
    }
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(slave);
    close(master);
  }
}

TEST_F(Signals, CtrlZWhileTheEngineRunsStopsUsToo) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    reset_signals_for_tests();
    install_signal_handlers();
    set_signals_deferred(true);
    // The engine goes on until we are seen stopped (or gives up after a while).
    int result = run_to_end("/bin/sh",
                            {"sh", "-c",
                             "kill -TSTP $PPID; i=0; while [ ! -e seen ] && [ $i -lt 500 ]; "
                             "do sleep 0.01; i=$((i+1)); done; echo on"},
                            "L");
    _exit(result == 0 && read_whole("L") == "on\n" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  std::ofstream("seen") << "";
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
