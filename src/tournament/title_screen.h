#pragma once
#include "record/tournament.h"

/// Clears the screen and shows the title screen of the mode.
void show_title_screen(const Tournament& t, const ModeProfile& profile);
/// The engine's start-up notice of 21 lines, with no line end after the last.
void print_engine_notice();
