#pragma once
// Save files compared as far as they should agree.
#include <sstream>
#include <string>

/// A save file without the lines that depend on how many standings updates were shown: the
/// standings' history (H lines) and the check line that sums them.
/// A save file without the line that the clock writes (when the tournament began, how long it
/// has run) and the check line that sums it: what two runs of one tournament save alike.
inline std::string without_clock_line(const std::string& save) {
  std::istringstream lines(save);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("E=") && !line.starts_with("K=")) kept += line + "\n";
  return kept;
}

inline std::string without_history(const std::string& save) {
  std::istringstream lines(save);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("H") && !line.starts_with("K=") && !line.starts_with("E="))
      kept += line + "\n";
  return kept;
}

/// A file two runs of one tournament leave alike: a save file (".dat") less its clock line.
inline std::string alike_part(const std::string& name, const std::string& text) {
  return name.ends_with(".dat") ? without_clock_line(text) : text;
}
