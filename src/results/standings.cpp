#include "results/standings.h"
#include <stdexcept>
// Stub: to be written.
float efficiency(const ScoreEntry&) { throw std::logic_error("unwritten"); }
void write_standings(const Tournament&, std::FILE*, int, uint32_t) { throw std::logic_error("unwritten"); }
void final_results(Tournament&) { throw std::logic_error("unwritten"); }
