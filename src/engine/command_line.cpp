#include "engine/command_line.h"

#include <algorithm>
#include <cstdio>

#include "engine/dos_names.h"

int most_matches(const ModeProfile& profile) {
  int limit = 1;
  for (int d = 0; d < profile.match_digits; ++d) limit *= 10;
  return limit - 1;
}

std::string engine_base(const ModeProfile& profile, int matches, const char* cycle_limit) {
  char count[16];
  std::snprintf(count, sizeof count, "%0*d", profile.match_digits, matches);
  return std::string("c<nul>L ") + cycle_limit + " -m" + count + " ";
}

// The base's words after "c<nul>L ": the cycle limit, then the -m word.
static void base_words(const std::string& base, std::vector<std::string>& args) {
  const std::size_t first = base.find(' ');
  if (first == std::string::npos) return;
  for (std::size_t at = first + 1; at < base.size();) {
    const std::size_t end = std::min(base.find(' ', at), base.size());
    if (end > at) args.emplace_back(base, at, end - at);
    at = end + 1;
  }
}

EngineRun seated_run(const std::string& base, const Tournament& t, const uint8_t* seats,
                     std::size_t count) {
  // Sized once: this runs for every engine run.
  EngineRun run;
  std::size_t line_size = base.size();
  for (std::size_t s = 0; s < count; ++s) line_size += t.roster[seats[s]].size();
  run.line.reserve(line_size);
  run.line = base;
  run.args.reserve(3 + count);
  run.args.emplace_back("c");
  base_words(base, run.args);
  for (std::size_t s = 0; s < count; ++s) {
    const std::string& name = t.roster[seats[s]];
    run.line += name;
    // Each roster name carries its separating space; the argument is the name alone.
    run.args.push_back(robot_file(name));
  }
  return run;
}

bool run_fits(const EngineRun& run, bool dos_engine) {
  return dos_engine ? dos_command_tail_length(run.args) <= kMaxDosCommandTail : line_fits(run);
}

EngineRun engine_run(const std::string& base, const Tournament& t, const ModeProfile& profile,
                     uint32_t k) {
  const std::size_t first = static_cast<std::size_t>(k) * profile.group_size;
  return seated_run(base, t, t.schedule.data() + first,
                    static_cast<std::size_t>(profile.group_size));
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
