#pragma once
#include <string>

#include "tournament/tournament.h"

/// Brings the tournament into memory (resumed or new) and runs every encounter; ends the
/// process with the final results, a save, or a fatal stop.
[[noreturn]] void run_tournament(Tournament& t, const ModeProfile& profile,
                                 const std::string& command_file);
