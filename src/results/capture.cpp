#include "results/capture.h"
#include <stdexcept>
// Stub: to be written.
std::vector<SeatResult> read_capture(std::FILE*, const ModeProfile&, bool&) { throw std::logic_error("unwritten"); }
void process_run(Tournament&, const ModeProfile&, bool) { throw std::logic_error("unwritten"); }
