#include "engine/command_line.h"
#include <stdexcept>
// Stub: to be written.
bool match_count_fits(const ModeProfile&, int) { throw std::logic_error("unwritten"); }
std::string engine_base(const ModeProfile&, int) { throw std::logic_error("unwritten"); }
EngineRun engine_run(const std::string&, const Tournament&, const ModeProfile&, uint32_t) { throw std::logic_error("unwritten"); }
int run_engine(const EngineRun&) { throw std::logic_error("unwritten"); }
