#pragma once
// Reading the numbers of the save file's lines that the report's figures travel in (H and P).
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

/// Reads a decimal integer (optional minus sign) at text[i] after blanks, moving i past it;
/// false when there is none or it overflows.
inline bool take_number(const std::string& text, std::size_t& i, int64_t& value) {
  while (i < text.size() && text[i] == ' ') ++i;
  const char* first = text.data() + i;
  auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error != std::errc() || end == first) return false;
  i = static_cast<std::size_t>(end - text.data());
  return true;
}

/// Whether only blanks or a line end remain from i.
inline bool at_end(const std::string& text, std::size_t i) {
  for (; i < text.size(); ++i)
    if (text[i] != ' ' && text[i] != '\r' && text[i] != '\n') return false;
  return true;
}
