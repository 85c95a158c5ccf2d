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
  const std::size_t first = static_cast<std::size_t>(k) * profile.group_size;
  const std::size_t seats = static_cast<std::size_t>(profile.group_size);
  // Sized once: this runs for every engine run.
  EngineRun run;
  std::size_t line_size = base.size();
  for (std::size_t s = 0; s < seats; ++s) line_size += t.roster[t.schedule[first + s]].size();
  run.line.reserve(line_size);
  run.line = base;
  run.args.reserve(3 + seats);
  run.args.emplace_back("c");
  run.args.emplace_back(kCycleLimit);
  run.args.push_back(match_word(base));
  for (std::size_t s = 0; s < seats; ++s) {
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
  // Moved in, not copied out of a list: this runs for every engine run.
  std::vector<std::string> environment;
  environment.reserve(2);
  environment.push_back("VORLANE_SEED=" + std::to_string(seed));
  environment.push_back("VORLANE_RUN=" + std::to_string(number));
  return environment;
}
