#include "platform/files.h"
#include <stdexcept>
// Stub: to be written.
bool file_length(std::FILE*, long&) { throw std::logic_error("unwritten"); }
std::FILE* create_executable(const char*) { throw std::logic_error("unwritten"); }
bool replace_file_safely(const std::string&, const std::string&) { throw std::logic_error("unwritten"); }
bool file_exists(const std::string&) { throw std::logic_error("unwritten"); }
