#pragma once
// What the unit tests share: a scratch directory per test, whole-file reading and writing,
// standard input from given bytes, and standard output captured around a call.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

/// Runs each test in a fresh directory under /tmp and goes back and removes it afterwards.
class ScratchDirTest : public testing::Test {
 protected:
  /// Makes the scratch directory and enters it.
  void SetUp() override;
  /// Goes back to the directory the test began in and removes the scratch directory.
  void TearDown() override;

 private:
  std::filesystem::path scratch_, previous_;
};

/// Keeps standard input as it is now and puts it back when the guard goes.
class SavedStdin {
 public:
  /// Notes standard input as it is.
  SavedStdin();
  /// Puts standard input back and lets the console ask about it again.
  ~SavedStdin();
  SavedStdin(const SavedStdin&) = delete;
  SavedStdin& operator=(const SavedStdin&) = delete;

 private:
  int saved_;
};

/// Standard input reads these bytes, from a regular file, while the guard lives.
class StdinBytes : SavedStdin {
 public:
  /// Makes standard input a file holding bytes, read from its start.
  explicit StdinBytes(const std::string& bytes);
};

/// A scratch directory, standard input put back afterwards, and the signal handlers and the
/// console forgotten before and after each test, for tests that spawn and signal.
class SignalStateTest : public ScratchDirTest {
 protected:
  /// Makes the scratch directory, then forgets the signal and console state.
  void SetUp() override;
  /// Forgets the signal and console state again, then removes the scratch directory.
  void TearDown() override;

 private:
  SavedStdin saved_stdin_;
};

/// The whole content of a file as bytes; empty when it cannot be read.
std::string read_whole(const std::string& name);
/// The whole content of a file as a byte vector; empty when it cannot be read.
std::vector<uint8_t> read_bytes(const std::string& name);
/// Makes a file hold exactly these bytes; a failure to write fails the test.
void write_whole(const std::string& name, const std::string& bytes);
/// Makes a file hold exactly these bytes; a failure to write fails the test.
void write_bytes(const std::string& name, const std::vector<uint8_t>& bytes);
/// Whether anything by that name exists.
bool exists(const std::string& name);
/// The names in the current directory.
std::set<std::string> directory_entries();

/// Runs f with standard output captured and the console told it is no terminal; returns what
/// f printed and sets status to the ProcessExit status f ended with, or -1 when it returned.
std::string run_captured(const std::function<void()>& f, int& status);
