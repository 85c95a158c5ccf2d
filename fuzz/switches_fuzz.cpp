// Feeds any bytes to the switch reader as a command line: the bytes split at every NUL are
// the arguments after the program's name.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "record/tournament.h"
#include "tournament/startup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each argument gets its own allocation, so a read past its terminator is seen.
  std::vector<std::vector<char>> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
      continue;
    }
    words.back().push_back(static_cast<char>(data[i]));
  }
  for (std::vector<char>& word : words) word.push_back('\0');
  std::vector<const char*> argv = {"vorlane"};
  for (const std::vector<char>& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Tournament t;
  const StartOptions options = read_switches(t, static_cast<int>(argv.size() - 1), argv.data());

  FUZZ_CHECK(options.profile == &kFourRobotMode || options.profile == &kFaceToFaceMode);
  // The command file is the default or one of the arguments.
  bool known = options.command_file == "rob.txt";
  for (size_t i = 1; i + 1 < argv.size() && !known; ++i) known = options.command_file == argv[i];
  FUZZ_CHECK(known);
  if (t.switch_robot_given) FUZZ_CHECK(!t.roster[0].empty() && t.roster[0].back() == ' ');
  FUZZ_CHECK(t.roster.size() == static_cast<size_t>(kMaxRobots));
  // A refused switch names itself; what is kept is within its range.
  FUZZ_CHECK(options.refusal.empty() || options.refusal.starts_with("Switch non valido: "));
  FUZZ_CHECK(t.parallel_runs >= 1 && t.parallel_runs <= 256);
  FUZZ_CHECK(t.autosave_seconds >= 0);
  FUZZ_CHECK(t.seed_given || t.seed == 0);
  return 0;
}
