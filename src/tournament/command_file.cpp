#include "tournament/command_file.h"
#include <stdexcept>
// Stub: to be written.
void read_command_file(Tournament&, std::FILE*, bool) { throw std::logic_error("unwritten"); }
