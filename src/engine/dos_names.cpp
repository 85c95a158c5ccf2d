#include "engine/dos_names.h"

#include <array>
#include <cctype>
#include <cstring>

namespace {

// Letters and digits of ASCII and the signs DOS takes in names. A '%' would be read by the
// batch file that runs the engine as the start of a variable, and a byte above 127 (a letter
// with an accent in UTF-8) names another file for DOS than for the host.
bool is_name_character(unsigned char c) {
  return (c < 128 && std::isalnum(c)) || (c != 0 && std::strchr("!#$&'()-@^_`{}~", c));
}

// DOS opens its devices under these names in any folder and with any extension.
bool is_device(const std::string& base) {
  static constexpr std::array<const char*, 12> kDevices = {
      "CON", "PRN", "AUX", "NUL", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
  std::string upper;
  for (char c : base) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* device : kDevices)
    if (upper == device) return true;
  return false;
}

}  // namespace

bool is_dos_name(const std::string& name) {
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string::npos && extension.empty()) return false;
  for (unsigned char c : base + extension)
    if (!is_name_character(c)) return false;
  return !is_device(base);
}

bool is_dos_path(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = path.find('/', from);
    const std::string part = path.substr(from, slash == std::string::npos ? slash : slash - from);
    const bool last = slash == std::string::npos;
    // "a//b" or "a/" would reach DOS as a name it cannot open.
    if (part != "." || last) {
      if (!is_dos_name(part)) return false;
    }
    if (last) return true;
    from = slash + 1;
  }
}

std::string dos_path(const std::string& path) {
  std::string dos = path;
  for (char& c : dos)
    if (c == '/') c = '\\';
  return dos;
}

std::string dos_file_name(const std::string& path) {
  std::string name = dos_path(path);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::size_t dos_command_tail_length(const std::vector<std::string>& args) {
  std::size_t length = 0;
  for (std::size_t i = 1; i < args.size(); ++i) length += 1 + args[i].size();
  return length;
}
