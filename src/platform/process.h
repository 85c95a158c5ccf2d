#pragma once
// Running outside programs: the engine without a shell, the counter through /bin/sh.
#include <string>
#include <vector>

/// Runs program with args (args[0] is its name) in a process group of its own, standard input
/// from /dev/null, standard output into capture (created or emptied), and waits for it.
/// Returns 0 once it has ended, whatever its status, or the errno that kept it from starting.
/// A second signal kills it and throws Interrupted.
int run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& capture);
/// Starts program as run_program does but returns at once: the child's pid, or minus the
/// errno that kept it from starting.
long start_program(const std::string& program, const std::vector<std::string>& args,
                   const std::string& capture);
/// Whether a started program has ended (it is then reaped); never waits.
bool program_ended(long pid);
/// Waits until one of the running programs may have ended or a signal has come. When the
/// signals call for a fatal stop, kills them all and throws Interrupted.
void wait_for_programs(const std::vector<long>& running);
/// Kills a started program with its process group and reaps it.
void stop_program(long pid);
/// Runs command through /bin/sh -c with the console and the terminal as the user left it, and
/// waits for it; its outcome is not looked at. It runs in a process group of its own, which has
/// the terminal meanwhile when we have it; a second signal kills that whole group and throws
/// Interrupted.
void run_shell_command(const std::string& command);
