#pragma once

/// The first page of the usage screen: the switches of the command line.
extern const char* const kUsageSwitches;
/// Shows the two pages of the usage screen and ends the process with status 255.
[[noreturn]] void show_usage();
