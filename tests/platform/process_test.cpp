#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "support/runners.h"
#include "support/scratch.h"

namespace {

// A scratch directory of its own, standard input a pipe that would leak "leak\n" into a child
// that inherited it, and the signal state put back afterwards.
class Process : public SignalStateTest {
 protected:
  void SetUp() override {
    SignalStateTest::SetUp();
    if (HasFatalFailure()) return;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "leak\n", 5), 5);
    close(ends[1]);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    reset_console_for_tests();
  }
};

bool is_key_mode(int fd) {
  termios t;
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return (t.c_lflag & (ICANON | ECHO)) == 0;
}

}  // namespace

TEST_F(Process, ArgumentsReachTheProgramVerbatim) {
  // Nothing in these may be read by a shell: no file may appear, no variable be expanded.
  const std::vector<std::string> words = {"plain",
                                          "robot with spaces.r",
                                          "$(touch made1)",
                                          "a;touch made2",
                                          "`touch made3`",
                                          "$HOME",
                                          "*",
                                          "",
                                          "'\"\\",
                                          "> made4",
                                          "|touch made5",
                                          "\xe8\xa0"};
  std::vector<std::string> args = {"sh", "-c", "for a; do printf '[%s]\\n' \"$a\"; done", "sh"};
  std::string expected;
  for (const std::string& word : words) {
    args.push_back(word);
    expected += "[" + word + "]\n";
  }
  EXPECT_EQ(run_to_end("/bin/sh", args, "L"), 0);
  EXPECT_EQ(read_whole("L"), expected);
  EXPECT_EQ(directory_entries(), std::set<std::string>{"L"});
}

TEST_F(Process, ChildSeesDevNullAndACaptureEmptiedFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // run through /bin/sh unless args[0] names a program
    const char* before;             // the capture before the run; nullptr: none
    std::string capture;
  } cases[] = {
      {"a shorter output replaces a longer capture",
       {"sh", "-c", "printf new"},
       "old old old old old\n",
       "new"},
      {"no capture before", {"sh", "-c", "echo made"}, nullptr, "made\n"},
      {"standard input gives nothing", {"/bin/cat", "cat"}, "x", ""},
      {"standard input is /dev/null",
       {"sh", "-c", "readlink /proc/self/fd/0"},
       nullptr,
       "/dev/null\n"},
      {"standard error is ours",
       {"sh", "-c", "readlink /proc/self/fd/2"},
       nullptr,
       std::filesystem::read_symlink("/proc/self/fd/2").string() + "\n"},
      {"no other file of ours is open", {"sh", "-c", "ls /proc/$$/fd"}, nullptr, "0\n1\n2\n"},
      {"exit status not looked at", {"sh", "-c", "echo out; exit 7"}, nullptr, "out\n"},
      {"killed by a signal still ended", {"sh", "-c", "echo x; kill -KILL $$"}, nullptr, "x\n"},
      // The C library keeps real-time signals of its own: only signals 1 to 31 are ours.
      {"nothing blocked or ignored in the child",
       {"sh", "-c",
        "grep -E '^Sig(Blk|Ign)' /proc/$$/status | while read -r name mask; do "
        "echo $name $((0x$mask & 0x7fffffff)); done"},
       nullptr,
       "SigBlk: 0\nSigIgn: 0\n"},
  };
  install_signal_handlers();  // the parent blocks and ignores signals as the program does
  std::FILE* log = std::fopen("log", "ab");  // an open file of ours, as the match log is
  ASSERT_NE(log, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("L");
    if (c.before) write_whole("L", c.before);
    std::string program = c.args[0][0] == '/' ? c.args[0] : "/bin/sh";
    std::vector<std::string> args = c.args;
    if (c.args[0][0] == '/') args.erase(args.begin());
    EXPECT_EQ(run_to_end(program, args, "L"), 0);
    EXPECT_EQ(read_whole("L"), c.capture);
  }
  std::fclose(log);
}

TEST_F(Process, ChildHasAProcessGroupOfItsOwn) {
  ASSERT_EQ(
      run_to_end("/bin/sh", {"sh", "-c", "read -r _ _ _ _ group _ < /proc/$$/stat; echo $$ $group"},
                 "L"),
      0);
  std::istringstream words(read_whole("L"));
  long pid = 0, group = 0;
  ASSERT_TRUE(words >> pid >> group);
  EXPECT_EQ(group, pid);
  EXPECT_NE(group, static_cast<long>(getpgrp()));
}

TEST_F(Process, FailureToStartGivesTheReason) {
  write_whole("plain", "#!/bin/sh\necho ran\n");
  chmod("plain", 0644);
  std::filesystem::create_directory("folder");
  struct Case {
    const char* name;
    const char* program;
    const char* capture;
    int error;
  } cases[] = {
      {"missing program", "./c.exe", "L", ENOENT},
      {"program without execute permission", "./plain", "L", EACCES},
      {"program is a folder", "./folder", "L", EACCES},
      {"capture in a missing folder", "/bin/true", "missing/L", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_to_end(c.program, {"c"}, c.capture), c.error);
  }
  EXPECT_FALSE(std::filesystem::exists("missing"));
}

TEST_F(Process, ShellCommandRunsThroughShWithTheConsole) {
  struct Case {
    const char* name;
    std::string command;
    const char* file;  // what the command leaves behind
    std::string content;
  } cases[] = {
      {"redirection", "echo hi > out.txt", "out.txt", "hi\n"},
      {"standard input is ours", "cat > got", "got", "leak\n"},
      {"a process group of its own",
       "read -r _ _ _ _ group _ < /proc/$$/stat; [ $group = $$ ] && [ $group != " +
           std::to_string(getpgrp()) + " ] && echo own > group",
       "group", "own\n"},
      {"a failing command is not looked at", "echo before > failed; exit 3", "failed", "before\n"},
      {"an unknown command is not looked at", "no-such-command-here 2>/dev/null; echo on > on",
       "on", "on\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_shell_command(c.command);
    EXPECT_EQ(read_whole(c.file), c.content);
  }
}

TEST_F(Process, ShellCommandGetsTheTerminalAsTheUserLeftIt) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  dup2(slave, STDIN_FILENO);
  close(slave);
  run_shell_command("stty -g > before");
  console_open();
  ASSERT_TRUE(is_key_mode(STDIN_FILENO));
  run_shell_command("stty -g > during");
  EXPECT_TRUE(is_key_mode(STDIN_FILENO));
  EXPECT_FALSE(read_whole("before").empty());
  EXPECT_EQ(read_whole("during"), read_whole("before"));
  console_close();
  close(master);
}

namespace {

// Whether a process has ended: gone, or a zombie no one has reaped yet.
bool has_ended(long pid) {
  std::string stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close + 1, 3, " Z ") == 0;
}

// Waits up to three seconds for a process to have ended.
bool ends_soon(long pid) {
  for (int tries = 0; tries < 3000; ++tries) {
    if (has_ended(pid)) return true;
    usleep(1000);
  }
  return false;
}

// The number a program wrote into a file, once it is there.
long number_written(const std::string& file) {
  for (int tries = 0; tries < 3000; ++tries) {
    std::ifstream in(file);
    long number = 0;
    if (in >> number && number > 0) return number;
    usleep(1000);
  }
  return 0;
}

// A shell that starts a sleep of its own, writes its number into "child" and then waits for it
// or ends.
const char kLeavesAChild[] = "sleep 300 & echo $! >child.tmp && mv child.tmp child; ";

// A stand-in for VORLANE, forked: it starts an engine with start, hands the engine's pid over
// and waits to be killed, as VORLANE can be, by SIGKILL.
struct StandIn {
  pid_t pid = -1;   // the stand-in's; -1 when it could not be made
  long engine = 0;  // the engine it started; 0 when none came
};
StandIn start_stand_in(const std::function<long()>& start) {
  StandIn vorlane;
  int ready[2];
  if (pipe(ready) != 0) return vorlane;
  vorlane.pid = fork();
  if (vorlane.pid == 0) {
    close(ready[0]);
    const long engine = start();
    if (write(ready[1], &engine, sizeof engine) != sizeof engine) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  if (vorlane.pid > 0 &&
      read(ready[0], &vorlane.engine, sizeof vorlane.engine) != sizeof vorlane.engine)
    vorlane.engine = 0;
  close(ready[0]);
  return vorlane;
}

// Kills the stand-in by SIGKILL and reaps it; false when that fails.
bool kill_stand_in(const StandIn& vorlane) {
  return kill(vorlane.pid, SIGKILL) == 0 && waitpid(vorlane.pid, nullptr, 0) == vorlane.pid;
}

}  // namespace

TEST_F(Process, FatalStopEndsEverythingTheCounterStarted) {
  install_signal_handlers();
  set_signals_deferred(true);
  EXPECT_THROW(run_shell_command("sleep 30 & echo $! > pid; kill -TERM $PPID; kill -HUP $PPID; "
                                 "wait"),
               Interrupted);
  const pid_t background = static_cast<pid_t>(std::stol(read_whole("pid")));
  bool ended = false;
  for (int i = 0; i < 2000 && !(ended = has_ended(background)); ++i) usleep(1000);
  EXPECT_TRUE(ended) << "the counter's background process outlived the stop";
  if (!ended) kill(background, SIGKILL);
}

// On a terminal the counter's group is the foreground one while it runs, and ours again after;
// Ctrl-Z in the counter stops us too, and on our continuation the counter goes on. The child
// leads a session of its own on a pseudo-terminal, and runs the program in a group of its own
// within it, as a shell runs a job.
TEST_F(Process, CounterHasTheTerminalWhileItRunsAndStopsWithUs) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string slave_name = ttyname(slave);
  pid_t session = fork();
  ASSERT_GE(session, 0);
  if (session == 0) {
    setsid();
    int tty = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0) _exit(10);
    signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      tcsetpgrp(tty, getpgrp());
      signal(SIGTTOU, SIG_DFL);
      dup2(tty, STDIN_FILENO);
      reset_console_for_tests();
      reset_signals_for_tests();
      install_signal_handlers();
      console_open();
      run_shell_command(
          "read -r _ _ _ _ group _ _ foreground _ < /proc/$$/stat; "
          "[ $group = $$ ] && [ $foreground = $$ ] && echo handed > handed; "
          "kill -TSTP $$; echo on > after");
      int result = 0;
      if (read_whole("handed") != "handed\n") result |= 1;
      if (read_whole("after") != "on\n") result |= 2;
      if (tcgetpgrp(STDIN_FILENO) != getpgrp()) result |= 4;
      _exit(result);
    }
    setpgid(job, job);
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) _exit(11);
    if (tcgetpgrp(tty) != job) _exit(12);  // stopped with the terminal taken back
    tcsetpgrp(tty, job);
    kill(-job, SIGCONT);
    if (waitpid(job, &status, 0) != job || !WIFEXITED(status)) _exit(13);
    _exit(WEXITSTATUS(status));
  }
  close(slave);
  int status = 0;
  ASSERT_EQ(waitpid(session, &status, 0), session);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(master);
}

TEST_F(Process, EnvironmentIsOursWithTheGivenEntriesInPlace) {
  ASSERT_EQ(setenv("VORLANE_RUN", "stale", 1), 0);
  ASSERT_EQ(setenv("VORLANE_TEST_KEPT", "a=b c", 1), 0);
  std::set<std::string> expected;
  for (char** entry = environ; *entry; ++entry)
    if (std::string(*entry).rfind("VORLANE_RUN=", 0) != 0) expected.insert(*entry);
  expected.insert("VORLANE_RUN=7");
  expected.insert("VORLANE_SEED=42");
  // env prints one entry a line; none of ours holds a line end.
  ASSERT_EQ(run_to_end("/usr/bin/env", {"env"}, "L", {"VORLANE_SEED=42", "VORLANE_RUN=7"}), 0);
  std::set<std::string> seen;
  std::istringstream lines(read_whole("L"));
  for (std::string line; std::getline(lines, line);) seen.insert(line);
  unsetenv("VORLANE_RUN");
  unsetenv("VORLANE_TEST_KEPT");
  EXPECT_EQ(seen, expected);
}

TEST_F(Process, AnEnvironmentEntryThatIsNotNameAndValueIsRefused) {
  // Each would match every entry of ours that begins with its first byte.
  for (const char* entry : {"PATH", "=PATH", ""}) {
    SCOPED_TRACE(entry);
    write_whole("L", "kept\n");
    EXPECT_EQ(
        start_program("/bin/sh", {"sh", "-c", "echo ran > ran"}, {"VORLANE_RUN=1", entry}, "L"),
        -EINVAL);
    EXPECT_EQ(read_whole("L"), "kept\n");
    EXPECT_FALSE(exists("ran"));
  }
}

TEST_F(Process, TheEngineDiesWithUs) {
  const StandIn vorlane = start_stand_in([] {
    return start_program("/bin/sleep", {"sleep", "300"}, {}, "L");
  });
  ASSERT_GT(vorlane.engine, 0);
  ASSERT_TRUE(kill_stand_in(vorlane));
  // The engine, now a child of init, gets SIGKILL: gone, or a zombie until init reaps it.
  const bool gone = ends_soon(vorlane.engine);
  EXPECT_TRUE(gone);
  if (!gone) kill(static_cast<pid_t>(vorlane.engine), SIGKILL);
}

TEST_F(Process, StandardErrorJoinsTheCaptureWhenAsked) {
  install_signal_handlers();
  const long pid =
      start_program("/bin/sh", {"sh", "-c", "echo out; echo err >&2"}, {}, "L", -1, true);
  ASSERT_GT(pid, 0);
  int status = 0;
  while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_EQ(read_whole("L"), "out\nerr\n");
}

TEST_F(Process, WhatARunLeftInItsGroupEndsWithTheRunAndWithItsStop) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped by us" : "ended by itself");
    std::filesystem::remove("child");
    const std::string script = std::string(kLeavesAChild) + (stopped ? "wait" : "exit 0");
    const long pid = start_program("/bin/sh", {"sh", "-c", script}, {}, "L");
    ASSERT_GT(pid, 0);
    const long child = number_written("child");
    ASSERT_GT(child, 0);
    if (stopped) {
      stop_programs({pid});
      EXPECT_TRUE(has_ended(child));
    } else {
      long ended = 0;
      while ((ended = reap_ended_program()) == 0) wait_for_program_or_signal();
      EXPECT_EQ(ended, pid);
      EXPECT_TRUE(ends_soon(child));
    }
    if (!has_ended(child)) kill(static_cast<pid_t>(child), SIGKILL);
  }
}

TEST_F(Process, WhatTheEngineStartedDiesWithUsToo) {
  // As TheEngineDiesWithUs, with an engine that starts a process of its own.
  const StandIn vorlane = start_stand_in([] {
    const std::string script = std::string(kLeavesAChild) + "wait";
    return start_program("/bin/sh", {"sh", "-c", script}, {}, "L");
  });
  ASSERT_GT(vorlane.engine, 0);
  const long child = number_written("child");
  ASSERT_GT(child, 0);
  ASSERT_TRUE(kill_stand_in(vorlane));
  EXPECT_TRUE(ends_soon(vorlane.engine));
  EXPECT_TRUE(ends_soon(child));
  for (long pid : {vorlane.engine, child})
    if (!has_ended(pid)) kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST_F(Process, ForkedWorkEndsAsItsWorkSays) {
  struct Case {
    const char* title;
    std::function<bool()> work;
    ForkedWork outcome;
  } cases[] = {
      {"done", [] { return true; }, ForkedWork::Succeeded},
      {"failed", [] { return false; }, ForkedWork::Failed},
      {"thrown out of", []() -> bool { throw std::runtime_error("no"); }, ForkedWork::Failed},
      // Exit handlers of ours would print or flush what is not the child's to write.
      {"no exit handlers",
       [] {
         std::atexit([] { _exit(3); });
         return true;
       },
       ForkedWork::Succeeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const long pid = start_forked_work(c.work);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for_forked_work(pid), c.outcome);
    EXPECT_EQ(forked_work_state(pid), ForkedWork::Failed);  // given once, then no such child
  }
}

TEST_F(Process, AWaitForAnyChildNeverTakesForkedWork) {
  // An engine and the work end at once; the engine's wait may take only the engine.
  const long work = start_forked_work([] { return true; });
  ASSERT_GT(work, 0);
  const long engine = start_program("/bin/true", {"true"}, {}, "L");
  ASSERT_GT(engine, 0);
  usleep(100000);  // both have ended: every wait below finds one of them, until none is left
  std::vector<long> reaped;
  for (long pid; (pid = reap_ended_program()) > 0;) reaped.push_back(pid);
  EXPECT_EQ(reaped, std::vector<long>{engine});
  EXPECT_EQ(forked_work_state(work), ForkedWork::Succeeded);
}

TEST_F(Process, ForkedWorkKeepsNoneOfOurFilesOrSignalsAndNamesTemporariesAsWe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string ours = temporary_name("incontri.dat");
  const long pid = start_forked_work([&] {
    usleep(300000);  // the stop signals come meanwhile
    return fcntl(ends[0], F_GETFD) < 0 && fcntl(ends[1], F_GETFD) < 0 &&
           temporary_name("incontri.dat") == ours;
  });
  ASSERT_GT(pid, 0);
  close(ends[1]);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ASSERT_EQ(kill(pid, sig), 0);
  EXPECT_EQ(wait_for_forked_work(pid), ForkedWork::Succeeded);
  // The pipe's write end was ours alone: its reader sees the end at once.
  char byte = 0;
  EXPECT_EQ(read(ends[0], &byte, 1), 0);
  close(ends[0]);
  EXPECT_EQ(signals_received(), 0);  // none of them was taken for ours
}

TEST_F(Process, AFatalSignalStopsTheWaitForForkedWork) {
  const long pid = start_forked_work([] {
    sleep(30);
    return true;
  });
  ASSERT_GT(pid, 0);
  raise(SIGQUIT);  // a fatal stop at any time
  EXPECT_EQ(wait_for_forked_work(pid), ForkedWork::Failed);
  EXPECT_TRUE(fatal_signal_pending());
  EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1);  // killed and reaped
}

TEST_F(Process, AChildsEndIsSeenLeftUnreapedThenReapedOnce) {
  struct Case {
    const char* script;
    ProgramEnding ending;
  } cases[] = {
      {"exit 3", {false, 3}},
      {"kill -KILL $$", {true, SIGKILL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    int to = -1, from = -1;
    const long pid = start_piped_shell(c.script, {}, to, from);
    ASSERT_GT(pid, 0);
    close(to);
    close(from);
    bool ended = false;
    for (int tries = 0; tries < 3000 && !(ended = child_has_ended(pid)); ++tries) usleep(1000);
    EXPECT_TRUE(ended);
    // Seen, not reaped: it keeps its id until the reap.
    EXPECT_TRUE(child_has_ended(pid));
    EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(pid)));
    const ProgramEnding ending = reap_child(pid);
    EXPECT_EQ(ending.signalled, c.ending.signalled);
    EXPECT_EQ(ending.code, c.ending.code);
    EXPECT_FALSE(child_has_ended(pid));  // no child of ours now
    EXPECT_EQ(reap_child(pid).code, 0);
  }
  EXPECT_EQ(signal_description(SIGKILL), strsignal(SIGKILL));
}

TEST_F(Process, TermAndKillReachTheGroupOrTheLeaderAloneWithoutOne) {
  for (const bool kill_it : {false, true}) {
    SCOPED_TRACE(kill_it ? "KILL" : "TERM");
    const int signal = kill_it ? SIGKILL : SIGTERM;
    const auto send = kill_it ? kill_process_group : terminate_process_group;
    // A group of its own, where the shell's child is too.
    std::filesystem::remove("child");
    int to = -1, from = -1;
    const long shell = start_piped_shell(std::string(kLeavesAChild) + "wait", {}, to, from);
    ASSERT_GT(shell, 0);
    const long child = number_written("child");
    ASSERT_GT(child, 0);
    send(shell);
    EXPECT_TRUE(ends_soon(child));
    const ProgramEnding ending = reap_child(shell);
    EXPECT_TRUE(ending.signalled);
    EXPECT_EQ(ending.code, signal);
    close(to);
    close(from);
    if (!has_ended(child)) kill(static_cast<pid_t>(child), SIGKILL);
    // In our group, leading none; it says when our signal handlers are gone from it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t alone = fork();
    ASSERT_GE(alone, 0);
    if (alone == 0) {
      std::signal(SIGTERM, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    send(alone);
    const ProgramEnding alone_ending = reap_child(alone);
    EXPECT_TRUE(alone_ending.signalled);
    EXPECT_EQ(alone_ending.code, signal);
  }
}

TEST_F(Process, AProgramBesideOursIsFoundWhenItCanRun) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(program_beside_self(self.filename().string()), self.string());
  EXPECT_EQ(program_beside_self("no-such-program-beside"), "");
}

TEST_F(Process, TheOpenFileLimitIsTheSoftOne) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  lowered.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_EQ(open_file_limit(), 64u);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(open_file_limit(), before.rlim_cur == RLIM_INFINITY
                                   ? SIZE_MAX
                                   : static_cast<std::size_t>(before.rlim_cur));
}

TEST_F(Process, ACaptureEmptiedForTheNextRunHoldsThatRunAlone) {
  install_signal_handlers();
  const int fd = make_capture("L");
  ASSERT_GE(fd, 0);
  // A shorter run after a longer one: nothing of the first is left, no gap before the second.
  for (const char* text : {"a longer first run\n", "two\n", ""}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(empty_capture(fd));
    const long pid =
        start_program("/bin/sh", {"sh", "-c", "printf %s \"$1\"; printf %s \"$1\" >&2", "sh", text},
                      {}, "L", fd, true);
    ASSERT_GT(pid, 0);
    int status = 0;
    while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_EQ(read_whole("L"), std::string(text) + text);
  }
  close(fd);
}
