#include "engine/prepare.h"
#include <stdexcept>
// Stub: to be written.
void apply_patch(std::vector<uint8_t>&, std::FILE*) { throw std::logic_error("unwritten"); }
void prepare_engine() { throw std::logic_error("unwritten"); }
