#pragma once
// The robot files of the roster, checked once the roster is known and before anything runs:
// a robot the engine cannot read would be dropped by it, and the later seats' results would
// then be credited to the wrong robots.
#include <string>
#include <vector>

#include "record/tournament.h"

/// Lists the robots a refusal names, one a line, and stops before anything has changed.
[[noreturn]] void refuse_start(Tournament& t, const std::vector<std::string>& names);
/// The robot file names of the roster (each entry less its one trailing space) that do not
/// name a readable regular file, each once, in roster order.
std::vector<std::string> unreadable_robots(const Tournament& t);
/// When a robot file of the roster is missing or unreadable: one message that lists them all,
/// then the fatal stop (status 255). Otherwise nothing.
void refuse_unreadable_robots(Tournament& t);
/// The robot file names of the roster, each once, in roster order, whose name from its last
/// '/' on (that '/' included) has 14 characters or more: the engine keeps the name it prints in
/// 14 bytes, and a longer one runs into the figures after it, so that run could never be
/// scored.
std::vector<std::string> overlong_robot_names(const Tournament& t);
/// When the roster holds such names: one message that lists them all, then the fatal stop
/// (status 255). Otherwise nothing.
void refuse_overlong_robot_names(Tournament& t);
/// With the DOS engine: when robot paths are no DOS paths, or the longest names together would
/// overrun the DOS command tail, one message that names them, then the fatal stop (status 255).
/// Otherwise nothing.
void refuse_robots_dos_cannot_take(Tournament& t, const ModeProfile& profile);
