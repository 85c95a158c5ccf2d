/*
 * Cuts option lines into pieces of bounded size and acts on the kinds that the command file and
 * the save file share. A caller reads a piece, takes its letter with option_letter and hands both
 * to apply_shared_option.
 */
#include "tournament/option_lines.h"

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool read_line_piece(std::FILE* stream, std::string& piece, bool drop_returns) {
  piece.clear();
  int c;
  // The size test comes before the read, so a full piece takes no byte too many: a line of 100
  // bytes comes back as 79 and then 21.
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

char option_letter(const std::string& line) {
  char letter = line[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return letter;
}

bool apply_shared_option(Tournament& t, char letter, const std::string& line) {
  switch (letter) {
    case 'M':
      if (line.find('=') != std::string::npos) {
        // The value is cut to 16 bits before the test for 0, so 65536 would end up as 100 too.
        t.update_every = static_cast<int16_t>(option_value(line));
        if (t.update_every == 0) t.update_every = 100;  // an interval of 0 would never come
      }
      return true;
    case 'X':
      t.repetitions = 0;
      return true;
    case 'D':
      t.update_file = line_value(line);
      return true;
    case 'C':
      t.counter_command = line_value(line);
      return true;
    default:
      return false;
  }
}
