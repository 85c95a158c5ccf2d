#pragma once
// The tournament's end: the final standings on the screen and in scores.txt, the report.
#include "record/tournament.h"

/// The final standings on the screen and in scores.txt, the report beside it (scores.html,
/// scores.csv); the update file deleted.
void final_results(Tournament& t, const ModeProfile& profile);
