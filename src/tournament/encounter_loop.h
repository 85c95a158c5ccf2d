#pragma once
#include <string>

#include "engine/engine_runner.h"
#include "record/tournament.h"

/// Brings the tournament into memory (resumed or new) and runs every encounter through
/// runner; ends the process with the final results, a save, or a fatal stop.
[[noreturn]] void run_tournament(Tournament& t, const ModeProfile& profile,
                                 const std::string& command_file, EngineRunner& runner);
/// Runs every encounter of the schedule in memory, from the first, through runner, acting on
/// keys and signals between encounters; then the finish. Ends the process as run_tournament.
[[noreturn]] void run_encounters(Tournament& t, const ModeProfile& profile, EngineRunner& runner);
