#pragma once
// The worker's side of the worker protocol (engine/worker_protocol.h): the engine runs it is
// sent, each started as VORLANE starts them on its own machine: one at a time, or for a DOS
// engine in batches in one DOSBox.
#include <string>

/// In folder, answers ready on out, then runs program for every run request read from in, one
/// at a time, as start_program does (its process group, standard input from /dev/null, the
/// capture, dying with us), and answers each; a DOS program in batches under DOSBox, as
/// DosboxEngineRunner does. Returns the exit status once in ends (0) or
/// something went wrong (1, with a line on standard error); the run under way is stopped on
/// every way out. A signal that calls for a fatal stop throws Interrupted after that.
int serve_engine_runs(const std::string& folder, const std::string& program, int in = 0,
                      int out = 1);
