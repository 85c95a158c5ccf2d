#include "tournament/save_file.h"
#include <stdexcept>
// Stub: to be written.
std::string save_file_text(const Tournament&, const ModeProfile&) { throw std::logic_error("unwritten"); }
void read_save_file(Tournament&, std::FILE*, const ModeProfile&) { throw std::logic_error("unwritten"); }
bool resume_tournament(Tournament&, const ModeProfile&) { throw std::logic_error("unwritten"); }
void save_tournament(Tournament&, const ModeProfile&) { throw std::logic_error("unwritten"); }
