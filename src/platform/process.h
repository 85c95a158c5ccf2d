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
/// Runs command through /bin/sh -c with the console and the terminal as the user left it, and
/// waits for it; its outcome is not looked at.
void run_shell_command(const std::string& command);
