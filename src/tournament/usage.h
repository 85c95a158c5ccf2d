#pragma once

/// Shows the two pages of the usage screen and ends the process with status 255.
[[noreturn]] void show_usage();
