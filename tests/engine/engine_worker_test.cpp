#include "engine/engine_worker.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/worker_protocol.h"
#include "platform/exit.h"
#include "support/scratch.h"

namespace {

// A worker serving in a child process of the test, spoken to over pipes.
class WorkerChild {
 public:
  // Both pipes must exist before the fork so that the two processes share them. Each side then
  // closes the ends it does not use: a child that kept requests[1] would never see the end of its
  // own input, and a parent that kept answers[1] would leave hear() waiting its 20 s instead of
  // seeing the worker's end.
  WorkerChild(const std::string& folder, const std::string& program) {
    int requests[2], answers[2];
    if (pipe(requests) != 0 || pipe(answers) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(requests[1]);
      close(answers[0]);
      // Stays 255 when Interrupted leaves serve_engine_runs; the signal case below expects that
      // status.
      int status = 255;
      try {
        status = serve_engine_runs(folder, program, requests[0], answers[1]);
      } catch (const Interrupted&) {
      }
      // A plain return would let the child go on running the tests, and exit would flush stdio
      // buffers copied from the parent.
      _exit(status);
    }
    close(requests[0]);
    close(answers[1]);
    to_ = requests[1];
    from_ = answers[0];
  }
  // pid_ is -1 once finish or status has reaped the child, so an id the system may have given to
  // another process is not killed.
  ~WorkerChild() {
    if (to_ >= 0) close(to_);
    close(from_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void say(const std::string& text) {
    ASSERT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Writes what the worker reads of text before it ends, if it ends on the way.
  void offer(const std::string& text) {
    // With SIGPIPE ignored, writing to a worker that has ended fails with EPIPE and ends the loop,
    // where the default action would kill the test program.
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = write(to_, text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    sigaction(SIGPIPE, &before, nullptr);
  }
  // The next line the worker says, its line end included; "" at its end or after 20 s.
  std::string hear() {
    // One read may bring part of a line or several lines: what follows the first line end stays in
    // heard_ for the next call. The 20 s start anew with each poll.
    for (;;) {
      const std::size_t end = heard_.find('\n');
      if (end != std::string::npos) {
        std::string line = heard_.substr(0, end + 1);
        heard_.erase(0, end + 1);
        return line;
      }
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return "";
      char buffer[256];
      const ssize_t n = read(from_, buffer, sizeof buffer);
      if (n <= 0) return "";
      heard_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Closes its input and returns its exit status (128 + a signal).
  int finish() {
    // The end of input must come before the wait, or a worker still waiting for requests would
    // keep waitpid blocked.
    close(to_);
    to_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // An exit with 1 gives 1; an end by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Returns its exit status once it has ended by itself.
  int status() {
    // The input stays open here, so a worker that waited for more bytes instead of ending would
    // hang the test.
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string heard_;
};

EngineRun shell_run(const std::string& script, std::vector<std::string> environment = {}) {
  EngineRun run;
  run.args = {"sh", "-c", script};
  run.environment = std::move(environment);
  return run;
}

// Waits up to 20 s for a file to hold a line; its content.
std::string wait_for_line(const std::string& name) {
  for (int tries = 0; tries < 20000; ++tries) {
    // The shell creates the file before it writes to it, so an empty text or one without its line
    // end is read again.
    std::string text = read_whole(name);
    if (!text.empty() && text.back() == '\n') return text;
    usleep(1000);
  }
  return "";
}

// Whether a process of that id is there and not a zombie.
bool alive(long pid) {
  std::string stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold blanks or ')', hence the search from the end. In "12
  // (sh) S 1" the last ')' is at 6 and the state at 8.
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

class EngineWorker : public SignalStateTest {
 protected:
  std::string folder() const { return std::filesystem::current_path().string(); }
};

}  // namespace

TEST_F(EngineWorker, RunsTheEngineInTheFolderAsVorlaneDoes) {
  std::filesystem::create_directory("elsewhere");
  std::filesystem::current_path("elsewhere");
  const std::string tournament = std::filesystem::current_path().parent_path().string();
  WorkerChild worker(tournament, "/bin/sh");
  EXPECT_EQ(worker.hear(), "ready " + std::to_string(kWorkerProtocol) + "\n");
  // Its environment entries, standard input the null device, a process group of its own.
  worker.say(run_request(7,
                         shell_run("echo \"$VORLANE_SEED $VORLANE_RUN\"; cat; "
                                   "read -r pid name state ppid group rest < /proc/$$/stat; "
                                   "[ \"$group\" = \"$$\" ] && echo own group",
                                   {"VORLANE_SEED=3", "VORLANE_RUN=41"}),
                         "capture 1"));
  EXPECT_EQ(worker.hear(), "done 7 exited 0\n");
  EXPECT_EQ(read_whole("../capture 1"), "3 41\nown group\n");
  EXPECT_FALSE(exists("capture 1"));
  // One after the other, the capture made anew.
  worker.say(run_request(8, shell_run("echo second"), "capture 1"));
  EXPECT_EQ(worker.hear(), "done 8 exited 0\n");
  EXPECT_EQ(read_whole("../capture 1"), "second\n");
  // How the engine ended goes with its done.
  worker.say(run_request(9, shell_run("echo x; exit 3"), "capture 1"));
  EXPECT_EQ(worker.hear(), "done 9 exited 3\n");
  worker.say(run_request(10, shell_run("echo x; kill -SEGV $$"), "capture 1"));
  EXPECT_EQ(worker.hear(), "done 10 killed 11\n");
  EXPECT_EQ(worker.finish(), 0);
}

TEST_F(EngineWorker, AnEngineThatCannotStartIsAnsweredWithItsReason) {
  WorkerChild worker(folder(), "/nonexistent/c.exe");
  EXPECT_EQ(worker.hear(), "ready " + std::to_string(kWorkerProtocol) + "\n");
  worker.say(run_request(1, shell_run("true"), "L"));
  EXPECT_EQ(worker.hear(), "failed 1 " + std::to_string(ENOENT) + "\n");
  worker.say(run_request(2, shell_run("true"), "L"));
  EXPECT_EQ(worker.hear(), "failed 2 " + std::to_string(ENOENT) + "\n");
  EXPECT_EQ(worker.finish(), 0);
}

TEST_F(EngineWorker, EveryWayOutStopsTheRunUnderWay) {
  struct Case {
    const char* title;
    std::function<int(WorkerChild&)> end;  // ends the worker; its exit status
    int status;
  } cases[] = {
      {"the end of its input", [](WorkerChild& w) { return w.finish(); }, 0},
      {"a signal",
       [](WorkerChild& w) {
         kill(w.pid(), SIGTERM);
         return w.status();
       },
       255},
      {"a request out of protocol",
       [](WorkerChild& w) {
         w.say("hello\n");
         return w.status();
       },
       1},
      {"a second run before the first is done",
       [](WorkerChild& w) {
         w.say(run_request(2, shell_run("true"), "L2"));
         return w.status();
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::remove("pid");
    WorkerChild worker(folder(), "/bin/sh");
    EXPECT_EQ(worker.hear(), "ready " + std::to_string(kWorkerProtocol) + "\n");
    worker.say(run_request(1, shell_run("echo $$ > pid; exec sleep 300"), "L"));
    const long engine = std::stol("0" + wait_for_line("pid"));
    ASSERT_GT(engine, 0);
    EXPECT_EQ(c.end(worker), c.status);
    EXPECT_FALSE(alive(engine));
  }
}

TEST_F(EngineWorker, ARequestVorlaneNeverSendsEndsTheWorkerAndRunsNothing) {
  struct Case {
    const char* title;
    std::string request;  // the bytes sent, and no more: the worker must not wait for others
  } cases[] = {
      {"an environment entry without '='",
       run_request(1, shell_run("echo ran > ran", {"PATH"}), "L")},
      {"an environment entry without a name",
       run_request(1, shell_run("echo ran > ran", {"=x"}), "L")},
      {"a request longer than any VORLANE sends",
       [] {
         std::string request = run_request(
             1, shell_run("echo ran > ran", {"X=" + std::string(kLongestRequest, 'x')}), "L");
         return request.substr(0, kLongestRequest + 1);
       }()},
      {"a length that no request has room for",
       "run 1 1:L 1 " + std::to_string(kLongestRequest) + ":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    WorkerChild worker(folder(), "/bin/sh");
    EXPECT_EQ(worker.hear(), "ready " + std::to_string(kWorkerProtocol) + "\n");
    worker.offer(c.request);  // the worker may end before the longest request's last byte
    EXPECT_EQ(worker.status(), 1);
    EXPECT_FALSE(exists("ran"));
    EXPECT_FALSE(exists("L"));
  }
}

TEST_F(EngineWorker, StopEndsTheRunAndTheWorkerGoesOn) {
  WorkerChild worker(folder(), "/bin/sh");
  EXPECT_EQ(worker.hear(), "ready " + std::to_string(kWorkerProtocol) + "\n");
  worker.say(stop_request());  // nothing under way
  EXPECT_EQ(worker.hear(), "stopped\n");
  worker.say(run_request(1, shell_run("echo $$ > pid; exec sleep 300"), "L"));
  const long engine = std::stol("0" + wait_for_line("pid"));
  ASSERT_GT(engine, 0);
  worker.say(stop_request());
  EXPECT_EQ(worker.hear(), "stopped\n");
  EXPECT_FALSE(alive(engine));
  worker.say(run_request(2, shell_run("echo after"), "L"));
  EXPECT_EQ(worker.hear(), "done 2 exited 0\n");
  EXPECT_EQ(read_whole("L"), "after\n");
  EXPECT_EQ(worker.finish(), 0);
}

TEST_F(EngineWorker, AFolderItCannotReachEndsItBeforeItIsReady) {
  WorkerChild worker(folder() + "/missing", "/bin/sh");
  // An empty answer could also mean 20 s of silence; the status below tells that the worker ended.
  EXPECT_EQ(worker.hear(), "");
  EXPECT_EQ(worker.status(), 1);
}

namespace {

// A dosbox that runs its batch file as DOSBox would, for an engine that writes its one
// argument into its capture, or hangs for the argument "hang": each start noted in
// "dosbox.starts" with its pid.
const char kBatchDosbox[] =
    "#!/bin/sh\n"
    "echo $$ >> \"$0.starts\"\n"
    "for a in \"$@\"; do case $a in \"mount e \"*) e=${a#mount e \\\"} e=${e%\\\"} ;;\n"
    "  \"e:\\\\\"*) batch=${a#e:\\\\} ;; esac; done\n"
    "tr -d '\\r' <\"$e/$batch\" | while read -r word arg rest; do case $word in\n"
    "  c.exe) [ \"$arg\" = hang ] && exec sleep 300; echo \"$arg\" > \"${rest##*> }\" ;;\n"
    "  echo) touch \"$e/${rest##*e:\\\\}\" ;;\n"
    "  exit) exit 0 ;; esac; done\n";

// The dosbox above first on the PATH while it lives, beside a DOS program c.exe.
class DosboxOnPath {
 public:
  DosboxOnPath() : path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    std::filesystem::create_directory("bin");
    write_whole("bin/dosbox", kBatchDosbox);
    std::filesystem::permissions("bin/dosbox", std::filesystem::perms::owner_all);
    write_whole("c.exe", "MZ a DOS program");
    setenv("PATH", (std::filesystem::current_path() / "bin").string().append(":" + path_).c_str(),
           1);
  }
  ~DosboxOnPath() { setenv("PATH", path_.c_str(), 1); }
  DosboxOnPath(const DosboxOnPath&) = delete;
  DosboxOnPath& operator=(const DosboxOnPath&) = delete;

 private:
  std::string path_;
};

std::vector<std::string> lines_in(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

EngineRun dos_run_of(const std::string& arg) {
  EngineRun run;
  run.args = {"c", arg};
  return run;
}

// The lines the worker says up to the one that starts with last, its want lines aside.
std::vector<std::string> heard_until(WorkerChild& worker, const std::string& last) {
  std::vector<std::string> lines;
  for (std::string line; !(line = worker.hear()).empty();) {
    if (line.starts_with("want ")) continue;
    lines.push_back(line);
    if (line.starts_with(last)) break;
  }
  return lines;
}

}  // namespace

TEST_F(EngineWorker, ADosEngineRunsInBatchesAndSaysWhenEachRunBegan) {
  DosboxOnPath dosbox;
  WorkerChild worker(folder(), "./c.exe");
  EXPECT_EQ(worker.hear(), "ready " + std::to_string(kWorkerProtocol) + "\n");
  EXPECT_EQ(worker.hear(), "want 8\n");  // two batches of the first size
  // Three runs sent at once go in one DOSBox; each begins as the one before is done.
  worker.say(run_request(1, dos_run_of("A"), "L1") + run_request(2, dos_run_of("B"), "L2") +
             run_request(3, dos_run_of("C"), "L3"));
  EXPECT_EQ(heard_until(worker, "done 3"),
            (std::vector<std::string>{"began 1\n", "done 1 exited 0\n", "began 2\n",
                                      "done 2 exited 0\n", "began 3\n", "done 3 exited 0\n"}));
  EXPECT_EQ(read_whole("L1") + read_whole("L2") + read_whole("L3"), "A\nB\nC\n");
  EXPECT_EQ(lines_in(read_whole("bin/dosbox.starts")).size(), 1u);
  // A stop ends the batch under way, the run that hangs and those after it; the next runs go on.
  worker.say(run_request(4, dos_run_of("hang"), "L4") + run_request(5, dos_run_of("E"), "L5"));
  EXPECT_EQ(heard_until(worker, "began"), std::vector<std::string>{"began 4\n"});
  const long second = std::stol(lines_in(read_whole("bin/dosbox.starts")).back());
  worker.say(stop_request());
  EXPECT_EQ(heard_until(worker, "stopped"), std::vector<std::string>{"stopped\n"});
  EXPECT_FALSE(alive(second));
  EXPECT_FALSE(exists("L5"));
  worker.say(run_request(6, dos_run_of("F"), "L6"));
  EXPECT_EQ(heard_until(worker, "done"),
            (std::vector<std::string>{"began 6\n", "done 6 exited 0\n"}));
  EXPECT_EQ(read_whole("L6"), "F\n");
  EXPECT_EQ(worker.finish(), 0);
}
