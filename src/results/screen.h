#pragma once
// What a terminal shows while a tournament runs: the standings fitted to the window, redrawn
// after a resize, and the progress line on the window's last row. Off a terminal only the
// standings are written, with the fixed row limits.
#include <string>

#include "record/tournament.h"

/// Ranks of an update that a window of that many rows shows: the 19 of a 25-row screen and one
/// more for every further row, so the rows below the table and the last one stay free.
int update_ranks_for_rows(int rows);
/// Ranks of the final results that a window of that many rows shows: never fewer than 24, and
/// as many as leave room for the closing message and the line after it.
int final_ranks_for_rows(int rows);
/// Ranks of the final results on the console now: 24 off a terminal.
int final_ranks_on_screen();
/// The header, the column titles and the first `ranks` rows of a standings text.
std::string first_ranks(const std::string& standings, int ranks);

/// Writes the standings of an update on the console where the cursor stands: on a terminal
/// as many ranks as the window holds, kept for a redraw; off a terminal 19.
void show_standings(const Tournament& t);

/// On a terminal, starts the progress line of the runs to come and draws it; off one, nothing.
void start_progress(const Tournament& t);
/// Counts one run whose results were taken, and redraws the progress line when a few tenths of
/// a second have passed since it was last drawn or the screen was redrawn meanwhile.
void progress_after_run(const Tournament& t);
/// When the window changed size since the screen was laid out, draws it again: the standings
/// last shown (as many ranks as now fit), the cursor back on the mode's row, the progress line.
void redraw_after_resize(const Tournament& t, const ModeProfile& profile);
/// Shows warning after the figures of the progress line, from its next drawing on, until it is
/// called with an empty one.
void show_progress_warning(const std::string& warning);
/// Erases the progress line for good; nothing when none is shown.
void end_progress();
