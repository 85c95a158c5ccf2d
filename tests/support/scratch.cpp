/*
 * Gives tests a directory, standard input and captured output of their own, and puts the process
 * back afterwards. The fixtures change state shared by the whole process (current directory,
 * signals, console, descriptor 0), so each teardown undoes its setup in reverse order. The console
 * is reset whenever standard input or output is swapped, so that it does not go by the previous
 * one.
 */
#include "support/scratch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/signals.h"

void ScratchDirTest::SetUp() {
  // A writable array, because mkdtemp puts the chosen name over the X's.
  char pattern[] = "/tmp/vorlane-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  scratch_ = pattern;
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(scratch_);
}

void ScratchDirTest::TearDown() {
  // Empty when mkdtemp failed: the assertion left SetUp early, and there is nothing to go back
  // from.
  if (scratch_.empty()) return;
  // Leaves the directory before removing it, so the process never stands in a deleted one.
  std::filesystem::current_path(previous_);
  std::filesystem::remove_all(scratch_);
}

void SignalStateTest::SetUp() {
  ScratchDirTest::SetUp();
  reset_signals_for_tests();
  reset_console_for_tests();
}

void SignalStateTest::TearDown() {
  reset_signals_for_tests();
  reset_console_for_tests();
  ScratchDirTest::TearDown();
}

SavedStdin::SavedStdin() : saved_(dup(STDIN_FILENO)) {}

SavedStdin::~SavedStdin() {
  dup2(saved_, STDIN_FILENO);
  close(saved_);
  reset_console_for_tests();
}

// The base class has already saved the original standard input when this body runs.
StdinBytes::StdinBytes(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (!file) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Readers use the descriptor, not this FILE, so the bytes must be in the file and its offset,
  // which dup2 shares, back at 0.
  std::fflush(file);
  std::rewind(file);
  dup2(fileno(file), STDIN_FILENO);
  // Closes only the first descriptor; the temporary file lives on through standard input.
  std::fclose(file);
  reset_console_for_tests();
}

std::string read_whole(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_whole(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, so an error in writing the last buffered bytes is seen too.
  out.close();
  EXPECT_FALSE(out.fail()) << "cannot write " << name;
}

void write_bytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  write_whole(name, std::string(bytes.begin(), bytes.end()));
}

bool exists(const std::string& name) { return std::filesystem::exists(name); }

std::set<std::string> directory_entries() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.insert(entry.path().filename().string());
  return names;
}

std::string run_captured(const std::function<void()>& f, int& status) {
  status = -1;
  testing::internal::CaptureStdout();
  reset_console_for_tests();  // standard output is now a file: no screen control
  try {
    f();
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}
