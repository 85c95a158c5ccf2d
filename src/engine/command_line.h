#pragma once
// The engine command line: "c<nul>L -l200000 -mNN " and the seated robots' names.
#include <cstdint>
#include <string>
#include <vector>

#include "tournament/tournament.h"

/// The longest command line the engine may be given.
constexpr std::size_t kMaxCommandLine = 123;

/// One engine run: the line as the user sees it, and the arguments it stands for.
struct EngineRun {
  std::string line;               // the base followed by each seated name with its space
  std::vector<std::string> args;  // "c", "-l200000", "-mNN", then each name without its space
};

/// Whether matches fits the match count's digits in this mode (and is not negative).
bool match_count_fits(const ModeProfile& profile, int matches);
/// The base of the line: "c<nul>L -l200000 -m", the match count in the mode's digits, a space.
std::string engine_base(const ModeProfile& profile, int matches);
/// The run of encounter k: the base followed by the roster names of its seats in seat order.
EngineRun engine_run(const std::string& base, const Tournament& t, const ModeProfile& profile,
                     uint32_t k);
/// Starts ./c.exe with the run's arguments, standard output into capture, and sets pid.
/// 0 once started; -1 when the line is over 123 characters (nothing started); else the errno
/// that kept it from starting.
int start_engine(const EngineRun& run, const std::string& capture, long& pid);
