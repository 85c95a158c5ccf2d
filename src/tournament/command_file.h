#pragma once
// The command file (rob.txt): robot count, matches per encounter, names, option lines.
// A save file begins with the same three items, read here in resume mode.
#include <cstdio>
#include <string>
#include <vector>

#include "record/tournament.h"

/// Reads the command file (resume false) or the header of a save file (resume true, stops
/// right after the last name). More robots than the roster holds: message and fatal stop.
void read_command_file(Tournament& t, std::FILE* stream, bool resume);
/// The robot names of a command file, open at its start, as read_command_file reads them; none
/// for a robot count it refuses. Read silently: a look at them before anything is written.
std::vector<std::string> command_file_robots(std::FILE* stream);
