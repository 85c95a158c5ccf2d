#pragma once
// Every robot through the engine once before the first encounter of a sitting: a robot that
// does not compile is refused at the start, not hours in, when the first encounter that seats
// it comes.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/command_line.h"
#include "engine/engine_runner.h"
#include "record/tournament.h"

/// The cycle limit of a trial run: the robots need only be compiled and seated.
inline constexpr const char* kTrialCycleLimit = "-l1000";

/// The trial run of seats (roster indices): one match, the trial's cycle limit, the seated
/// robots' names, told the tournament's seed and number as its run number.
EngineRun trial_run(const Tournament& t, const ModeProfile& profile,
                    const std::vector<uint8_t>& seats, uint64_t number);
/// The engine's run that compiles the robot (a roster index) alone and lists it ("-c"), which
/// every engine writes on its standard output with the errors that stopped it; told the
/// tournament's seed and number as its run number.
EngineRun compile_run(const Tournament& t, int robot, uint64_t number);
/// What a refusal quotes of the end of a compile run's output: its lines that tell an error,
/// each with the source line and the caret above it where the engine shows them, else its last
/// lines; at most a few, blank ones left out, each cut to the screen's width.
std::vector<std::string> compile_words(const std::string& text);
/// The first trial groups: the roster in runs of the mode's group size, the last one filled up
/// from the first robots; none when the roster holds fewer robots than a group.
std::vector<std::vector<uint8_t>> trial_groups(int robot_count, int group_size);
/// Runs every robot through the engine, up to t.parallel_runs runs at once, captures in a run
/// folder of their own, removed after. A robot that a run ended by the engine does not show,
/// seated a second time beside robots that were shown, is refused: its name and what the
/// engine says of it when it compiles it alone, then the fatal stop (status 255). On a
/// terminal, the last row tells the runs done meanwhile. Changes nothing of t, writes nothing
/// else; the tournament's run numbers and random numbers are untouched.
void run_trial(Tournament& t, const ModeProfile& profile, EngineRunner& runner);
