#include "tournament/save_file.h"

// The save file, one item a line:
//   1  robot count
//   2  matches per encounter (the repeat-run count while repeat runs are in force)
//   3  the roster names, each with its trailing space
//   4  encounters still to run
//   5  their seat bytes, encounter by encounter, seat 0 first
//   6  games, wins, ties of every robot
//   7  encounters completed since the tournament began
//   8  option lines M=, X, D=, T, C=, each only when in force
// Blocks 1 to 7 are read as whitespace-separated tokens, block 8 line by line. Every carriage
// return is dropped, so CR LF and LF files read the same.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "results/match_log.h"
#include "tournament/command_file.h"
#include "tournament/fatal_stop.h"
#include "tournament/option_lines.h"
#include "tournament/roster_check.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Adds one number as a line of decimal text.
void add_number(std::string& text, long long value) { text += std::to_string(value) + '\n'; }

/// Reads the next whitespace-separated token; false when the file ends first.
bool read_token(std::FILE* file, std::string& token) {
  token.clear();
  int c;
  while ((c = std::fgetc(file)) != EOF && is_space(c)) {
  }
  for (; c != EOF && !is_space(c); c = std::fgetc(file)) token += static_cast<char>(c);
  if (c != EOF) std::ungetc(c, file);
  return !token.empty();
}

/// A whole token of an optional sign and decimal digits, accumulated in 32 bits (wrapping)
/// like atol; false when the token is anything else.
bool token_number(const std::string& token, int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  if (i == token.size()) return false;
  uint32_t result = 0;
  for (; i < token.size(); ++i) {
    if (!is_digit(token[i])) return false;
    result = result * 10u + static_cast<uint32_t>(token[i] - '0');
  }
  if (negative) result = 0u - result;
  value = static_cast<int32_t>(result);
  return true;
}

/// The leading number of a token the way atol takes it: 0 when it starts with no digit.
int32_t token_leading_number(const std::string& token) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  uint32_t result = 0;
  for (; i < token.size() && is_digit(token[i]); ++i)
    result = result * 10u + static_cast<uint32_t>(token[i] - '0');
  if (negative) result = 0u - result;
  return static_cast<int32_t>(result);
}

/// A token of decimal digits only that fits 32 bits unsigned.
bool token_count(const std::string& token, uint32_t& value) {
  std::size_t i = (!token.empty() && token[0] == '+') ? 1 : 0;
  if (i == token.size()) return false;
  uint64_t result = 0;
  for (; i < token.size(); ++i) {
    if (!is_digit(token[i])) return false;
    result = result * 10u + static_cast<uint64_t>(token[i] - '0');
    if (result > UINT32_MAX) return false;
  }
  value = static_cast<uint32_t>(result);
  return true;
}

/// Acts on one option line of block 8 by its first byte, folded to upper case.
void handle_option(Tournament& t, const std::string& line) {
  const char letter = option_letter(line);
  if (letter == 'T')
    t.log_mode = LogMode::Append;  // a saved log is continued, never started again
  else
    apply_shared_option(t, letter, line);  // M, X, D, C; anything else is no option
}

/// A file that cannot be trusted: resuming it could seat robots that are not in the roster.
[[noreturn]] void refuse_damaged(Tournament& t, const ModeProfile& profile) {
  std::string name = profile.save_file;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::printf("Il file %s e' danneggiato: impossibile riprendere il torneo\n", name.c_str());
  abort_tournament(t);
}

/// Refuses a first token that is not a robot count the roster can hold, before the header
/// reader sees it; the file is left where it was.
void check_robot_count(Tournament& t, std::FILE* file, const ModeProfile& profile) {
  long start = std::ftell(file);
  std::string token;
  int32_t count = 0;
  if (!read_token(file, token) || !token_number(token, count) || count < 0 || count > kMaxRobots)
    refuse_damaged(t, profile);
  std::fseek(file, start, SEEK_SET);
}

}  // namespace

std::string save_file_text(const Tournament& t, const ModeProfile& profile, uint32_t first_left) {
  const uint32_t g = static_cast<uint32_t>(profile.group_size);
  std::string text;
  add_number(text, t.robot_count);
  add_number(text, t.repetitions != 1 ? t.repetitions : t.matches_per_encounter);
  for (int i = 0; i < t.robot_count; ++i) text += t.roster[i] + '\n';
  const uint32_t left = t.encounter_count - first_left;
  add_number(text, left);
  for (uint32_t k = first_left; k < t.encounter_count; ++k)
    for (uint32_t s = 0; s < g; ++s)
      add_number(text, t.schedule[static_cast<std::size_t>(k) * g + s]);
  for (int i = 0; i < t.robot_count; ++i) {
    const ScoreEntry& e = t.scoreboard[i];
    add_number(text, e.games);
    add_number(text, e.wins);
    add_number(text, e.ties);
  }
  add_number(text, static_cast<uint32_t>(t.played_before + first_left));
  if (t.update_every != 100) {
    text += "M=";
    add_number(text, t.update_every);
  }
  if (t.repetitions != 1) text += "X\n";
  if (!t.update_file.empty()) text += "D=" + t.update_file + '\n';
  if (t.log_mode != LogMode::Off) text += "T\n";
  if (!t.counter_command.empty()) text += "C=" + t.counter_command + '\n';
  return text;
}

void read_save_file(Tournament& t, std::FILE* file, const ModeProfile& profile) {
  check_robot_count(t, file, profile);
  read_command_file(t, file, true);

  std::string token;
  uint32_t left = 0;
  if (!read_token(file, token) || !token_count(token, left)) refuse_damaged(t, profile);

  // Seats are gathered as they come, so a count the file does not back allocates nothing.
  const uint64_t seat_count = static_cast<uint64_t>(left) * profile.group_size;
  std::vector<uint8_t> seats;
  for (uint64_t i = 0; i < seat_count; ++i) {
    int32_t seat = 0;
    if (!read_token(file, token) || !token_number(token, seat) || seat < 0 || seat >= t.robot_count)
      refuse_damaged(t, profile);
    seats.push_back(static_cast<uint8_t>(seat));
  }
  if (t.schedule.size() < seats.size()) t.schedule.resize(seats.size());
  std::copy(seats.begin(), seats.end(), t.schedule.begin());
  t.encounter_count = left;

  for (int i = 0; i < t.robot_count; ++i) {
    int32_t* fields[] = {&t.scoreboard[i].games, &t.scoreboard[i].wins, &t.scoreboard[i].ties};
    for (int32_t* field : fields)
      if (!read_token(file, token) || !token_number(token, *field)) refuse_damaged(t, profile);
  }

  // A file that ends right after the scoreboard still resumes, counting from 0.
  if (!read_token(file, token)) return;
  t.played_before = static_cast<uint32_t>(token_leading_number(token));

  std::string piece;
  read_line_piece(file, piece, true);  // the rest of block 7's line
  while (read_line_piece(file, piece, true)) handle_option(t, piece);
}

bool resume_tournament(Tournament& t, const ModeProfile& profile) {
  // A directory of that name is no save: offering it would end in a refusal, or remove it on N.
  if (is_directory(profile.save_file)) return false;
  std::FILE* file = std::fopen(profile.save_file, "rb");
  if (!file) return false;
  std::fputs("Ho trovato un salvataggio precedente !\n", stdout);
  std::fputs("Premere N se si vuole iniziare un nuovo torneo (i vecchi dati saranno persi)\n",
             stdout);
  try {
    int key = read_key();
    if (key == 'N' || key == 'n') {
      std::fclose(file);
      std::remove(profile.save_file);
      return false;
    }
    read_save_file(t, file, profile);
    refuse_unreadable_robots(t);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  if (t.log_mode == LogMode::Append) check_resumed_log(t, profile);
  return true;
}

bool write_save_file(const Tournament& t, const ModeProfile& profile, uint32_t first_left) {
  return replace_file_safely(profile.save_file, save_file_text(t, profile, first_left));
}

void save_tournament(Tournament& t, const ModeProfile& profile) {
  if (!write_save_file(t, profile, t.current + 1)) {
    std::fputs("Errore nel salvataggio!\n", stdout);
    return;
  }
  t.played_before += t.current + 1;
  clear_screen();
  std::remove("L");
  std::remove("c.exe");
  close_match_log(t);
  std::fputs(profile.save_confirmation, stdout);
  throw ProcessExit{0};
}
