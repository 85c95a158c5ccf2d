#pragma once
// Save files compared as far as they should agree.
#include <sstream>
#include <string>

/// A save file without the lines that depend on how many standings updates were shown: the
/// standings' history (H lines) and the check line that sums them.
inline std::string without_history(const std::string& save) {
  std::istringstream lines(save);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("H") && !line.starts_with("K=")) kept += line + "\n";
  return kept;
}
