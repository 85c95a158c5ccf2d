#pragma once
// The save file (incontri.dat, f2f.dat): a suspended tournament, one item a line.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tournament/tournament.h"

/// The text of the save file whose encounters left begin at first_left of the schedule in
/// memory (current + 1 after encounter current; played_before not yet increased): blocks 1
/// to 8.
std::string save_file_text(const Tournament& t, const ModeProfile& profile, uint32_t first_left);
/// Writes that save file safely (temporary, sync, rename); false when it failed, and then the
/// previous save file is as it was.
bool write_save_file(const Tournament& t, const ModeProfile& profile, uint32_t first_left);
/// Reads blocks 1 to 8 from an open save file into t. A damaged file: message and
/// ProcessExit{255}, the file untouched.
void read_save_file(Tournament& t, std::FILE* file, const ModeProfile& profile);
/// Offers the mode's save file; returns whether a saved tournament was loaded.
bool resume_tournament(Tournament& t, const ModeProfile& profile);
/// Saves after encounter current and ends the process with status 0; returns after a
/// failed save, which changed nothing.
void save_tournament(Tournament& t, const ModeProfile& profile);
