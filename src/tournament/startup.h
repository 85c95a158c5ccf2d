#pragma once
// The program's entry: switches, engine preparation, title screen.
#include <string>

#include "tournament/tournament.h"

/// What the switches chose beyond the fields of the tournament record.
struct StartOptions {
  const ModeProfile* profile = &kFourRobotMode;  // face-to-face with -f
  std::string command_file = "rob.txt";          // the last argument not starting with '-'
};

/// Reads the switches from args[1] on into t; returns the mode and command file.
StartOptions read_switches(Tournament& t, int argc, const char* const* argv);
/// Runs the whole program; ends by throwing ProcessExit (or Interrupted).
[[noreturn]] void start_up(Tournament& t, int argc, const char* const* argv);
