#include "engine/command_line.h"

#include <cstdio>

// The cycle limit of every match, the same on every line.
constexpr char kCycleLimit[] = "-l200000";

int most_matches(const ModeProfile& profile) {
  int limit = 1;
  for (int d = 0; d < profile.match_digits; ++d) limit *= 10;
  return limit - 1;
}

std::string engine_base(const ModeProfile& profile, int matches) {
  char count[16];
  std::snprintf(count, sizeof count, "%0*d", profile.match_digits, matches);
  return std::string("c<nul>L ") + kCycleLimit + " -m" + count + " ";
}

// The -m word is the base's last word: from "-m" up to the final space.
static std::string match_word(const std::string& base) {
  std::size_t at = base.rfind(" -m");
  if (at == std::string::npos) return "-m";
  std::string word = base.substr(at + 1);
  if (!word.empty() && word.back() == ' ') word.pop_back();
  return word;
}

EngineRun engine_run(const std::string& base, const Tournament& t, const ModeProfile& profile,
                     uint32_t k) {
  EngineRun run;
  run.line = base;
  run.args = {"c", kCycleLimit, match_word(base)};
  const std::size_t first = static_cast<std::size_t>(k) * profile.group_size;
  for (int s = 0; s < profile.group_size; ++s) {
    const std::string& name = t.roster[t.schedule[first + s]];
    run.line += name;
    // Each roster name carries its separating space; the argument is the name alone.
    run.args.push_back(robot_file(name));
  }
  return run;
}

uint64_t run_number(const Tournament& t, uint32_t k, int run_index) {
  const uint64_t repetitions = t.repetitions > 0 ? static_cast<uint64_t>(t.repetitions) : 1;
  return (static_cast<uint64_t>(t.played_before) + k) * repetitions +
         static_cast<uint64_t>(run_index);
}

std::vector<std::string> engine_environment(uint32_t seed, uint64_t number) {
  return {"VORLANE_SEED=" + std::to_string(seed), "VORLANE_RUN=" + std::to_string(number)};
}
