#pragma once
// The program's entry: switches, engine preparation, title screen.
#include <functional>
#include <string>

#include "engine/worker_engine_runner.h"
#include "record/tournament.h"

/// What the command line asks for before any tournament.
enum class StartRequest { Tournament, Help, Version };

/// What the switches chose beyond the fields of the tournament record.
struct StartOptions {
  const ModeProfile* profile = &kFourRobotMode;     // face-to-face with -f
  std::string command_file = "rob.txt";             // the last argument not starting with '-'
  StartRequest request = StartRequest::Tournament;  // the first of --help and --version
  int worker_ready_seconds = kWorkerReadySeconds;   // -p=N: a worker's time to say it is ready
  std::string refusal;  // the message for the first switch that cannot be honoured; "" if none
};

/// Reads the switches from args[1] on into t; returns the mode, the command file, and what
/// cannot be honoured. Touches nothing but t.
StartOptions read_switches(Tournament& t, int argc, const char* const* argv);
/// The text of --help: the usage screen's switches, then VORLANE's own.
std::string help_text();
/// Runs the whole program; ends by throwing ProcessExit (or Interrupted).
[[noreturn]] void start_up(Tournament& t, int argc, const char* const* argv);
/// Runs program and turns every way out of it into an exit status: ProcessExit gives its own,
/// a fatal stop and any other exception 255 (with a message for the latter), and the match
/// log is closed, c.exe deleted on a stop, and the terminal given back on every way.
int run_to_exit_status(Tournament& t, const std::function<void()>& program);
