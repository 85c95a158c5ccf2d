#include "platform/process.h"
#include <stdexcept>
// Stub: to be written.
int run_program(const std::string&, const std::vector<std::string>&, const std::string&) { throw std::logic_error("unwritten"); }
void run_shell_command(const std::string&) { throw std::logic_error("unwritten"); }
