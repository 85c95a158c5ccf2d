#pragma once
// The engine command line: "c<nul>L -l200000 -mNN " and the seated robots' names.
#include <cstdint>
#include <string>
#include <vector>

#include "record/tournament.h"

/// The longest command line the engine may be given.
constexpr std::size_t kMaxCommandLine = 123;

/// One engine run: the line as the user sees it, and the arguments it stands for.
struct EngineRun {
  std::string line;               // the base followed by each seated name with its space
  std::vector<std::string> args;  // "c", "-l200000", "-mNN", then each name without its space
  std::vector<std::string> environment;  // NAME=value entries that replace or join ours
};

/// The largest match count the mode's digits on the engine line hold.
int most_matches(const ModeProfile& profile);
/// The cycle limit of every match of the tournament, the same on every line.
inline constexpr char kCycleLimit[] = "-l200000";
/// The base of the line: "c<nul>L ", the cycle limit, " -m", the match count in the mode's
/// digits, a space.
std::string engine_base(const ModeProfile& profile, int matches,
                        const char* cycle_limit = kCycleLimit);
/// The run of the count robots seats points to: the base followed by their roster names in
/// seat order.
EngineRun seated_run(const std::string& base, const Tournament& t, const uint8_t* seats,
                     std::size_t count);
/// The run of encounter k: the base followed by the roster names of its seats in seat order.
EngineRun engine_run(const std::string& base, const Tournament& t, const ModeProfile& profile,
                     uint32_t k);
/// Whether the run's line is short enough to be started (at most 123 characters).
inline bool line_fits(const EngineRun& run) { return run.line.size() <= kMaxCommandLine; }
/// Whether the run can be started by its engine: the DOS engine takes a command tail of at
/// most kMaxDosCommandTail characters, whatever the line's length; any other the line of
/// line_fits. The start's check and every run measure with this one.
bool run_fits(const EngineRun& run, bool dos_engine);
/// The number of run run_index of encounter k since the tournament began, the same one at a
/// time, with runs at once, and across saves: (played_before + k) x repetitions + run_index.
uint64_t run_number(const Tournament& t, uint32_t k, int run_index);
/// What every run is told through its environment: VORLANE_SEED, the tournament's seed, and
/// VORLANE_RUN, the run's number.
std::vector<std::string> engine_environment(uint32_t seed, uint64_t number);
/// The odd factor by which a seed spreads its runs over a period of 65536 clock seconds: run
/// number of a tournament of seed is given the second (seed x kRunSeedFactor + number) mod
/// 65536, the DOS engine's clock and the launcher's fake clock alike.
constexpr uint64_t kRunSeedFactor = 40503;
