#include "tournament/command_file.h"

// The command file, read as untranslated bytes:
//   robot count     decimal, optional sign, after any white space
//   match count     the same
//   names           that many words, separated by any white space
//   option lines    the rest, line by line, each known by its first letter (L M X D T O C)
// The first option line is the rest of the line on which the last name ends.

#include <cstdint>
#include <string>

#include "platform/translation.h"
#include "record/fatal_stop.h"
#include "tournament/option_lines.h"

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

/// Skips white space; the first other byte stays unread.
void skip_space(std::FILE* stream) {
  int c;
  while ((c = std::fgetc(stream)) != EOF && is_space(c)) {
  }
  if (c != EOF) std::ungetc(c, stream);
}

/// Reads a decimal integer with an optional sign into value (its low 16 bits). When no number
/// follows, value is kept and the stream stays at the first byte after the white space.
void read_number(std::FILE* stream, int16_t& value) {
  skip_space(stream);
  long start = std::ftell(stream);
  int c = std::fgetc(stream);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::fgetc(stream);
  }
  if (!is_digit(c)) {
    // Not a number: give back what was taken, so the word is read as the next item.
    if (c != EOF) std::ungetc(c, stream);
    if (start >= 0) std::fseek(stream, start, SEEK_SET);
    return;
  }
  uint16_t result = 0;
  for (; is_digit(c); c = std::fgetc(stream))
    result = static_cast<uint16_t>(result * 10u + (c - '0'));
  if (c != EOF) std::ungetc(c, stream);
  if (negative) result = static_cast<uint16_t>(0u - result);
  value = static_cast<int16_t>(result);
}

/// Reads one word (empty at the end of the file); the white space after it stays unread.
std::string read_word(std::FILE* stream) {
  skip_space(stream);
  std::string word;
  int c;
  while ((c = std::fgetc(stream)) != EOF && !is_space(c)) word += static_cast<char>(c);
  if (c != EOF) std::ungetc(c, stream);
  return word;
}

/// Acts on one option line by its first byte, folded to upper case.
void handle_option(Tournament& t, const std::string& line) {
  const char letter = option_letter(line);
  switch (letter) {
    case 'L':
      if (line.find('=') != std::string::npos && t.limit_first == 0)
        t.limit_first = static_cast<int16_t>(option_value(line));
      break;
    case 'T':
      t.log_mode = LogMode::New;
      break;
    case 'O':
      t.ordered = true;
      break;
    default:
      // M, X, D and C; anything else, an empty line included, is no option.
      apply_shared_option(t, letter, line);
      break;
  }
}

}  // namespace

std::vector<std::string> command_file_robots(std::FILE* stream) {
  int16_t count = 0, matches = 0;
  read_number(stream, count);
  read_number(stream, matches);
  std::vector<std::string> names;
  for (int i = 0; i < count && count <= kMaxRobots; ++i) names.push_back(read_word(stream));
  return names;
}

void read_command_file(Tournament& t, std::FILE* stream, bool resume) {
  if (resume) {
    // A resumed tournament takes its settings from the save file, not from the switches.
    t.switch_matches_given = false;
    t.switch_robot_given = false;
    t.repetitions = 1;
    t.log_mode = LogMode::Off;
  }
  read_number(stream, t.robot_count);
  read_number(stream, t.matches_per_encounter);
  if (t.switch_matches_given) t.matches_per_encounter = t.switch_matches;

  int first = 0;
  int count = t.robot_count;
  if (t.switch_robot_given) {
    first = 1;
    ++count;
  }
  if (count > kMaxRobots) {
    std::printf(tr("Troppi robot: %d (massimo %d)\n"), count, kMaxRobots);
    abort_tournament(t);
  }
  t.robot_count = static_cast<int16_t>(count);
  for (int i = first; i < count; ++i) t.roster[i] = read_word(stream) + ' ';
  if (resume) return;

  std::string piece;
  while (read_line_piece(stream, piece, false)) handle_option(t, piece);

  if (t.limit_first == 0 || t.limit_first > t.robot_count) t.limit_first = t.robot_count;
}
