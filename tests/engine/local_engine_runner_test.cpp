#include "engine/local_engine_runner.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "support/scratch.h"

namespace {

class LocalRunner : public SignalStateTest {};

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

EngineRun printing(const std::string& text) {
  EngineRun run;
  run.args = {"sh", "-c", "printf '%s' \"$1\"", "sh", text};
  return run;
}

// The whole text read through what the runner handed over, or by name without it.
std::string read_capture(const std::string& name, int fd) {
  InputFile file(name, fd);
  std::string text;
  char block[4096];
  for (long n; (n = file.read(block, sizeof block)) > 0;) text.append(block, n);
  return text;
}

}  // namespace

// The capture is read through the file the run wrote, from its start, whatever has become of
// its name meanwhile: another file in its place is not taken for it.
TEST_F(LocalRunner, ACaptureKeptOpenIsTheRunsOwnWhateverBecomesOfItsName) {
  LocalEngineRunner runner("/bin/sh");
  RunHandle warm_up = 0;  // the null device is opened once, at the first start
  ASSERT_EQ(runner.start(printing(""), "warm-up", warm_up), 0);
  runner.wait_any(kNoDeadline);
  close_descriptor(runner.take_capture(warm_up));
  runner.stop_all();
  const std::size_t before = open_descriptors();
  struct Started {
    RunHandle handle;
    std::string text, capture;
  };
  std::vector<Started> started;
  for (const std::string text : {"first run\n", "second\n", "third, a longer one\n"}) {
    Started run{0, text, "capture." + std::to_string(started.size())};
    ASSERT_EQ(runner.start(printing(text), run.capture, run.handle), 0);
    started.push_back(run);
  }
  for (std::size_t i = 0; i < started.size(); ++i) runner.wait_any(kNoDeadline);
  std::remove("capture.1");
  std::remove("capture.2");
  write_whole("capture.2", "someone else's file\n");
  for (const Started& run : started) {
    SCOPED_TRACE(run.text);
    const int fd = runner.take_capture(run.handle);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(runner.take_capture(run.handle), -1);  // handed over once
    EXPECT_EQ(read_capture(run.capture, fd), run.text);
  }
  EXPECT_EQ(read_whole("capture.2"), "someone else's file\n");
  // Each name's file stays open for its next run, until the runs are stopped.
  EXPECT_EQ(open_descriptors(), before + 3);
  runner.stop_all();
  EXPECT_EQ(open_descriptors(), before);

  // Captures not taken are closed when the runs are stopped.
  for (int i = 0; i < 3; ++i) {
    RunHandle handle = 0;
    ASSERT_EQ(runner.start(printing("x"), "more." + std::to_string(i), handle), 0);
  }
  runner.wait_any(kNoDeadline);
  EXPECT_EQ(open_descriptors(), before + 3);
  runner.stop_all();
  EXPECT_EQ(open_descriptors(), before);
}

// A name's file is emptied for each of its runs: a shorter output after a longer one is read,
// and left under the name, alone; after stop_all the file may go, and the next run makes it anew.
TEST_F(LocalRunner, ACaptureUsedAgainHoldsItsLastRunAlone) {
  LocalEngineRunner runner("/bin/sh");
  auto run_into = [&runner](const std::string& text, const std::string& capture) {
    RunHandle handle = 0;
    EXPECT_EQ(runner.start(printing(text), capture, handle), 0);
    EXPECT_EQ(runner.wait_any(kNoDeadline), handle);
    return read_capture(capture, runner.take_capture(handle));
  };
  EXPECT_EQ(run_into("a longer first output\n", "L"), "a longer first output\n");
  EXPECT_EQ(run_into("short\n", "L"), "short\n");
  EXPECT_EQ(read_whole("L"), "short\n");
  EXPECT_EQ(run_into("", "L"), "");
  EXPECT_EQ(read_whole("L"), "");
  runner.stop_all();
  std::remove("L");
  EXPECT_EQ(run_into("after the stop\n", "L"), "after the stop\n");
  EXPECT_EQ(read_whole("L"), "after the stop\n");
}

// Captures kept open take at most a quarter of the open files allowed: with a low limit, many
// runs under way still start.
TEST_F(LocalRunner, CapturesKeptStayWithinTheLimitOfOpenFiles) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  {
    LocalEngineRunner runner("/bin/sh");
    std::vector<RunHandle> handles(40);
    for (std::size_t i = 0; i < handles.size(); ++i)
      EXPECT_EQ(runner.start(printing("x"), "capture." + std::to_string(i), handles[i]), 0) << i;
    for (std::size_t i = 0; i < handles.size(); ++i) runner.wait_any(kNoDeadline);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < handles.size(); ++i) {
      const int fd = runner.take_capture(handles[i]);
      if (fd >= 0) ++kept;
      EXPECT_EQ(read_capture("capture." + std::to_string(i), fd), "x") << i;
    }
    EXPECT_EQ(kept, 8u);
  }
  setrlimit(RLIMIT_NOFILE, &old);
}

TEST_F(LocalRunner, EachRunTellsHowItsEngineEnded) {
  struct Case {
    const char* title;
    const char* script;
    bool signalled;
    int code;
  } cases[] = {
      {"exits 0", "echo x", false, 0},
      {"exits with a status", "exit 7", false, 7},
      {"killed by a signal", "kill -SEGV $$", true, 11},
      {"killed by another", "kill -TERM $$", true, 15},
  };
  LocalEngineRunner runner("/bin/sh");
  std::vector<RunHandle> handles;
  // All under way at once: each ending stays with its own run until asked.
  for (const Case& c : cases) {
    EngineRun run;
    run.args = {"sh", "-c", c.script};
    RunHandle handle = 0;
    ASSERT_EQ(runner.start(run, "capture." + std::to_string(handles.size()), handle), 0);
    handles.push_back(handle);
  }
  for (std::size_t i = 0; i < handles.size(); ++i) runner.wait_any(kNoDeadline);
  for (std::size_t i = 0; i < handles.size(); ++i) {
    SCOPED_TRACE(cases[i].title);
    const ProgramEnding ending = runner.ending(handles[i]);
    EXPECT_EQ(ending.signalled, cases[i].signalled);
    EXPECT_EQ(ending.code, cases[i].code);
  }
  EXPECT_EQ(runner.ending(handles[2]).signalled, false);  // asked once: then forgotten
}

// A wait with a deadline gives up once it has passed, the run left under way; a run that has
// ended is returned even after its deadline.
TEST_F(LocalRunner, AWaitGivesUpAtItsDeadlineLeavingTheRunUnderWay) {
  LocalEngineRunner runner("/bin/sh");
  EngineRun slow;
  slow.args = {"sh", "-c", "sleep 0.3; printf done"};
  RunHandle handle = 0;
  ASSERT_EQ(runner.start(slow, "slow", handle), 0);
  const uint64_t asked = monotonic_ms() + 50;
  EXPECT_EQ(runner.wait_any(asked), kNoRunEnded);
  EXPECT_GE(monotonic_ms(), asked);
  EXPECT_EQ(runner.wait_any(kNoDeadline), handle);
  EXPECT_EQ(read_capture("slow", runner.take_capture(handle)), "done");
  ASSERT_EQ(runner.start(printing("quick"), "quick", handle), 0);
  usleep(100000);
  EXPECT_EQ(runner.wait_any(0), handle);  // long past
}
