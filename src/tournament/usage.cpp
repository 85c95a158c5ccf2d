#include "tournament/usage.h"
#include <stdexcept>
// Stub: to be written.
void show_usage() { throw std::logic_error("unwritten"); }
