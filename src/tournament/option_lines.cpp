#include "tournament/option_lines.h"

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool read_line_piece(std::FILE* stream, std::string& piece, bool drop_returns) {
  piece.clear();
  int c;
  while (static_cast<int>(piece.size()) < kLineRoom - 1 && (c = std::fgetc(stream)) != EOF) {
    if (c == '\r' && drop_returns) continue;
    piece += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !piece.empty();
}

std::string line_value(const std::string& line) {
  std::size_t equals = line.find('=');
  if (equals == std::string::npos) return "";
  std::string value = line.substr(equals + 1);
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}
