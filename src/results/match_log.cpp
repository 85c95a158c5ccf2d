#include "results/match_log.h"
#include <stdexcept>
// Stub: to be written.
void check_resumed_log(Tournament&, const ModeProfile&) { throw std::logic_error("unwritten"); }
void open_match_log(Tournament&, const ModeProfile&) { throw std::logic_error("unwritten"); }
void append_capture_to_log(Tournament&) { throw std::logic_error("unwritten"); }
void close_match_log(Tournament&) { throw std::logic_error("unwritten"); }
void run_counter_command(const Tournament&) { throw std::logic_error("unwritten"); }
