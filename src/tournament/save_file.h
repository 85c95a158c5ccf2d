#pragma once
// The save file (incontri.dat, f2f.dat): a suspended tournament, one item a line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "record/tournament.h"

/// The sum a check line gives of everything before it: a CRC-32 (the sum of zip and PNG) of the
/// bytes as the reader takes them, a carriage return right before a line feed left out (CR LF
/// and LF files sum alike) and any other summed, since the reader takes it for a separator.
struct SaveChecksum {
  uint32_t crc = 0;          // of the bytes summed so far
  bool held_return = false;  // the last byte given is a carriage return, summed or not by the next
};
/// Adds bytes, given in pieces of any size, to the sum.
void add_to_checksum(SaveChecksum& sum, const char* data, std::size_t size);
/// The sum of every byte given, a carriage return held at the end summed.
uint32_t checksum_value(const SaveChecksum& sum);
/// The sum of a whole text.
uint32_t save_checksum(const std::string& text);
/// The text of the save file whose encounters left begin at first_left of the schedule in
/// memory (current + 1 after encounter current; played_before not yet increased), the open
/// log flushed for its length. generator is the random generator's state that the first of
/// those encounters shuffles its seats from, as one run at a time holds it there: random_state()
/// with no runs started ahead (random_state_taken of the run queue with them). For tests:
/// write_save_file streams the same bytes.
std::string save_file_text(const Tournament& t, const ModeProfile& profile, uint32_t first_left,
                           uint32_t generator);
/// Writes that save file safely (temporary, sync, rename) in bounded memory; false when it
/// failed (the log's length unknown, a write, short of memory), and then the previous save file
/// is as it was.
bool write_save_file(const Tournament& t, const ModeProfile& profile, uint32_t first_left,
                     uint32_t generator);
/// The open match log's length, flushed and synced first so that it counts every run logged and
/// a power cut after the save cannot leave the disk a log shorter than the save records; -1
/// without a log. False when it cannot be known.
bool match_log_length(const Tournament& t, long long& length);
/// write_save_file with the log's length taken by match_log_length beforehand: what a copy of
/// the tournament made then writes, however long the log has grown since.
bool write_save_file_with_log_length(const Tournament& t, const ModeProfile& profile,
                                     uint32_t first_left, uint32_t generator, long long log_length);
/// Reads a whole save file, open at its start, into t, the seats straight into the schedule,
/// and gives the random generator the saved state (state 1 when the file holds none). A damaged
/// file: message and ProcessExit{255}, the file untouched; short of memory: "Memoria non
/// allocata" and ProcessExit{255}.
void read_save_file(Tournament& t, std::FILE* file, const ModeProfile& profile);
/// The lines before the resume prompt: the saved tournament's command file, mode, robots,
/// encounters done of all and when it was saved (saved_at 0: unknown), and a line when
/// command_file, the one named at this start, is another.
std::string saved_tournament_lines(const Tournament& saved, const ModeProfile& profile,
                                   const std::string& command_file, int64_t saved_at);
/// Offers the mode's save file, named by the lines above; returns whether a saved tournament
/// was loaded. command_file is the one named at this start.
bool resume_tournament(Tournament& t, const ModeProfile& profile, const std::string& command_file);
/// "Errore nel salvataggio!", and a line with the save file and the system's reason when error
/// (an errno) is not 0.
void say_save_failed(const ModeProfile& profile, int error);
/// Saves after encounter current, with no runs started ahead (the generator's state is taken as
/// it stands); whether it was saved. A failed save says so and changes nothing.
[[nodiscard]] bool save_tournament(Tournament& t, const ModeProfile& profile);
/// After a save the tournament resumes from: removes the capture and the engine, closes the log,
/// confirms the save and ends the process with status 0.
[[noreturn]] void leave_saved(Tournament& t, const ModeProfile& profile);
