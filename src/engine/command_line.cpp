#include "engine/command_line.h"

#include <cstdio>

#include "platform/process.h"

bool match_count_fits(const ModeProfile& profile, int matches) {
  int limit = 1;
  for (int d = 0; d < profile.match_digits; ++d) limit *= 10;
  return matches >= 0 && matches < limit;
}

std::string engine_base(const ModeProfile& profile, int matches) {
  char count[16];
  std::snprintf(count, sizeof count, "%0*d", profile.match_digits, matches);
  return std::string("c<nul>L -l200000 -m") + count + " ";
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
  run.args = {"c", "-l200000", match_word(base)};
  const std::size_t first = static_cast<std::size_t>(k) * profile.group_size;
  for (int s = 0; s < profile.group_size; ++s) {
    const std::string& name = t.roster[t.schedule[first + s]];
    run.line += name;
    // Each roster name carries its separating space; the argument is the name alone.
    run.args.push_back(!name.empty() && name.back() == ' ' ? name.substr(0, name.size() - 1)
                                                           : name);
  }
  return run;
}

int start_engine(const EngineRun& run, const std::string& capture, long& pid) {
  if (run.line.size() > kMaxCommandLine) return -1;
  long started = start_program("./c.exe", run.args, capture);
  if (started < 0) return static_cast<int>(-started);
  pid = started;
  return 0;
}
