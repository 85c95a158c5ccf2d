#include "tournament/save_file.h"

// The save file, one item a line, numbers in decimal:
//   1  robot count, then one blank before the line end: the mark of a save this program wrote
//   2  matches per encounter (the repeat-run count while repeat runs are in force)
//   3  the roster names, each with its trailing space
//   4  encounters still to run
//   5  their seat bytes, encounter by encounter, seat 0 first
//   6  games, wins, ties of every robot
//   7  encounters completed since the tournament began
//   8  option lines M=, X, D=, T, C=, each only when in force, in that order
//   9  S=<seed>    the tournament's seed
//  10  R=<state>   the random generator's state that the seat shuffles of the encounters left
//                  draw from, as an unbroken run would hold it there
//  11  B=<bytes>   the match log's length at the save point, only while a log is kept
//  12  H lines     the standings at each update, for the report's chart (results/history.h)
//      P lines     every pair of robots' figures together (results/pairs.h)
//      E=...       when the tournament began, its play time, L and -r (results/facts.h)
//      F=<name>    the command file the tournament began from, when its line fits a piece
//  13  K=<sum>     the check line: the CRC-32 of every byte before it, a carriage return right
//                  before a line feed left out
// Blocks 1 to 7 are read as whitespace-separated tokens; from the rest of block 7's line on
// the file is read in pieces of at most 79 bytes, each known by its first letter, lower case
// alike, and a letter that means nothing is ignored: readers that know no S, R, B, H, P, E, F or K
// pass over those lines. Every carriage return is dropped, so CR LF and LF files read the same. A
// file without S, R, B or K lines (hand-made, or from an older program) reads as before: seed 0,
// the generator at its first state (1), the log taken as it is, nothing checked. A file with the
// mark must end in its check line, so that a save cut short anywhere is refused, never read as a
// hand-made one. A K line must match and end the file; S, R and B values must be decimal numbers in
// range, block 7 must be a count below 2^32 and with block 4 must not pass 32 bits, or the file is
// refused as damaged. Both ways the file streams through a block of kBlock bytes: its size is
// bounded only by the schedule it holds.

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/error_reason.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/translation.h"
#include "record/fatal_stop.h"
#include "results/facts.h"
#include "results/history.h"
#include "results/match_log.h"
#include "results/pairs.h"
#include "tournament/command_file.h"
#include "tournament/option_lines.h"
#include "tournament/roster_check.h"

namespace {

/// The longest command file name a save's F line holds: "F=", the name and its line end make
/// one piece of 79 bytes.
constexpr std::size_t kLongestCommandFileName = 76;

/// Room of the block a save file is written and read through.
constexpr std::size_t kBlock = 1 << 20;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// ---- The check line's sum: CRC-32 (reflected polynomial 0xEDB88320), eight bytes a step.

struct CrcTables {
  uint32_t table[8][256];
};

constexpr CrcTables make_crc_tables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t.table[0][i] = c;
  }
  for (int s = 1; s < 8; ++s)
    for (uint32_t i = 0; i < 256; ++i)
      t.table[s][i] = (t.table[s - 1][i] >> 8) ^ t.table[0][t.table[s - 1][i] & 0xffu];
  return t;
}

constexpr CrcTables kCrc = make_crc_tables();

uint32_t load_little_endian(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/// Runs the inverted CRC register over bytes.
uint32_t crc_run(uint32_t crc, const unsigned char* p, std::size_t size) {
  const auto& t = kCrc.table;
  for (; size >= 8; p += 8, size -= 8) {
    const uint32_t low = load_little_endian(p) ^ crc;
    const uint32_t high = load_little_endian(p + 4);
    crc = t[7][low & 0xffu] ^ t[6][(low >> 8) & 0xffu] ^ t[5][(low >> 16) & 0xffu] ^
          t[4][low >> 24] ^ t[3][high & 0xffu] ^ t[2][(high >> 8) & 0xffu] ^
          t[1][(high >> 16) & 0xffu] ^ t[0][high >> 24];
  }
  for (; size > 0; ++p, --size) crc = t[0][(crc ^ *p) & 0xffu] ^ (crc >> 8);
  return crc;
}

/// A carriage return, as the sum takes one.
constexpr unsigned char kReturn[] = {'\r'};

// ---- Writing.

/// The text of one seat value, its line end included, padded to four bytes.
struct SeatText {
  char text[4];
  uint8_t length;
};

constexpr std::array<SeatText, 256> make_seat_texts() {
  std::array<SeatText, 256> texts{};
  for (int v = 0; v < 256; ++v) {
    SeatText& s = texts[static_cast<std::size_t>(v)];
    int n = 0;
    if (v >= 100) s.text[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) s.text[n++] = static_cast<char>('0' + v / 10 % 10);
    s.text[n++] = static_cast<char>('0' + v % 10);
    s.text[n++] = '\n';
    s.length = static_cast<uint8_t>(n);
  }
  return texts;
}

constexpr std::array<SeatText, 256> kSeatTexts = make_seat_texts();

/// A save file on its way out: formatted into a block, summed, and handed on block by block.
struct SaveOutput {
  std::FILE* file = nullptr;    // where full blocks go, or null to gather them in text
  std::string* text = nullptr;  // the whole file, when file is null
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
  std::size_t used = 0;  // bytes of block waiting to be handed on
  SaveChecksum sum;      // of everything handed on
  bool written = true;   // every block handed on reached the file whole
};

void hand_on(SaveOutput& out) {
  add_to_checksum(out.sum, out.block.get(), out.used);
  if (out.file)
    out.written = out.written && std::fwrite(out.block.get(), 1, out.used, out.file) == out.used;
  else
    out.text->append(out.block.get(), out.used);
  out.used = 0;
}

/// Makes room for size bytes at the end of the block (size at most kBlock).
char* room(SaveOutput& out, std::size_t size) {
  if (kBlock - out.used < size) hand_on(out);
  return out.block.get() + out.used;
}

void put_text(SaveOutput& out, std::string_view text) {
  while (!text.empty()) {
    if (out.used == kBlock) hand_on(out);
    const std::size_t n = std::min(text.size(), kBlock - out.used);
    std::memcpy(out.block.get() + out.used, text.data(), n);
    out.used += n;
    text.remove_prefix(n);
  }
}

/// One number and its line end.
void put_number(SaveOutput& out, long long value) {
  char* start = room(out, 24);
  char* end = std::to_chars(start, start + 23, value).ptr;
  *end++ = '\n';
  out.used += static_cast<std::size_t>(end - start);
}

/// The seat bytes from first to last, one a line.
void put_seats(SaveOutput& out, const uint8_t* first, const uint8_t* last) {
  while (first < last) {
    char* p = room(out, 4);
    const std::size_t fit = (kBlock - out.used) / 4;
    const uint8_t* stop = first + std::min(fit, static_cast<std::size_t>(last - first));
    for (; first < stop; ++first) {
      const SeatText& seat = kSeatTexts[*first];
      std::memcpy(p, seat.text, 4);
      p += seat.length;
    }
    out.used = static_cast<std::size_t>(p - out.block.get());
  }
}

/// Writes the whole save file, check line last; log_length -1 writes no B line.
void write_save(const Tournament& t, const ModeProfile& profile, uint32_t first_left,
                uint32_t generator, long long log_length, SaveOutput& out) {
  const std::size_t g = static_cast<std::size_t>(profile.group_size);
  // The mark after the count: readers of numbers take the line as if it were not there.
  put_text(out, std::to_string(t.robot_count) + " \n");
  put_number(out, t.repetitions != 1 ? t.repetitions : t.matches_per_encounter);
  for (int i = 0; i < t.robot_count; ++i) {
    put_text(out, t.roster[i]);
    put_text(out, "\n");
  }
  put_number(out, t.encounter_count - first_left);
  put_seats(out, t.schedule.data() + first_left * g, t.schedule.data() + t.encounter_count * g);
  for (int i = 0; i < t.robot_count; ++i) {
    const ScoreEntry& e = t.scoreboard[i];
    put_number(out, e.games);
    put_number(out, e.wins);
    put_number(out, e.ties);
  }
  put_number(out, static_cast<uint32_t>(t.played_before + first_left));
  if (t.update_every != 100) {
    put_text(out, "M=");
    put_number(out, t.update_every);
  }
  if (t.repetitions != 1) put_text(out, "X\n");
  if (!t.update_file.empty()) {
    put_text(out, "D=");
    put_text(out, t.update_file);
    put_text(out, "\n");
  }
  if (t.log_mode != LogMode::Off) put_text(out, "T\n");
  if (!t.counter_command.empty()) {
    put_text(out, "C=");
    put_text(out, t.counter_command);
    put_text(out, "\n");
  }
  put_text(out, "S=");
  put_number(out, t.seed);
  put_text(out, "R=");
  put_number(out, generator);
  if (log_length >= 0) {
    put_text(out, "B=");
    put_number(out, log_length);
  }
  put_text(out, history_save_lines(t));
  put_text(out, pair_save_lines(t));
  put_text(out, facts_save_line(t));
  // A longer name would be read back as pieces, each taken for a line of its own.
  if (!t.command_file.empty() && t.command_file.size() <= kLongestCommandFileName &&
      t.command_file.find_first_of("\r\n") == std::string::npos) {
    put_text(out, "F=");
    put_text(out, t.command_file);
    put_text(out, "\n");
  }
  hand_on(out);  // the sum now covers everything before the check line
  put_text(out, "K=");
  put_number(out, checksum_value(out.sum));
  hand_on(out);
}

// ---- Reading.

/// A block of kBlock bytes and one more, holding no bytes yet: only the NUL that ends them.
std::unique_ptr<char[]> empty_block() {
  auto block = std::make_unique_for_overwrite<char[]>(kBlock + 1);
  block[0] = '\0';
  return block;
}

/// A save file on its way in, read in blocks; the bytes taken so far are summed for the check
/// line.
struct SaveInput {
  std::FILE* file = nullptr;
  std::unique_ptr<char[]> block = empty_block();  // a NUL after the bytes read
  std::size_t at = 0;                             // next byte of the block
  std::size_t end = 0;                            // bytes read into the block
  std::size_t summed = 0;                         // bytes of the block already in sum
  SaveChecksum sum;                               // of the file's bytes before block[summed]
  long long unread = 0;                           // bytes of the file not read into the block yet
};

bool refill(SaveInput& in) {
  add_to_checksum(in.sum, in.block.get() + in.summed, in.end - in.summed);
  in.end = std::fread(in.block.get(), 1, kBlock, in.file);
  in.block[in.end] = '\0';  // stops the scans of read_seat at the end of the bytes
  in.at = 0;
  in.summed = 0;
  in.unread -= static_cast<long long>(in.end);
  return in.end > 0;
}

/// The next byte without taking it; EOF at the end of the file.
inline int peek_byte(SaveInput& in) {
  if (in.at == in.end && !refill(in)) return EOF;
  return static_cast<unsigned char>(in.block[in.at]);
}

inline int take_byte(SaveInput& in) {
  const int c = peek_byte(in);
  if (c != EOF) ++in.at;
  return c;
}

/// The check sum of every byte taken so far.
uint32_t sum_so_far(SaveInput& in) {
  add_to_checksum(in.sum, in.block.get() + in.summed, in.at - in.summed);
  in.summed = in.at;
  return checksum_value(in.sum);
}

/// Bytes of the file not taken yet.
long long bytes_left(const SaveInput& in) {
  return in.unread + static_cast<long long>(in.end - in.at);
}

/// One whitespace-separated token read as a number on the fly, so that nothing of it is kept
/// however long it is.
struct NumberToken {
  bool present = false;        // a token came before the end of the file
  bool whole = false;          // it is an optional sign and decimal digits, nothing else
  bool negative = false;       // its sign is '-'
  bool above_32_bits = false;  // its digits make a number beyond 32 bits unsigned
  uint32_t wrapped = 0;        // its leading number taken like atol: 32 bits, wrapping, signed
};

/// Reads the next token; the white space after it stays unread.
inline NumberToken read_number_token(SaveInput& in) {
  NumberToken token;
  int c;
  while ((c = peek_byte(in)) != EOF && is_space(c)) ++in.at;
  if (c == EOF) return token;
  token.present = true;
  if (c == '+' || c == '-') {
    token.negative = c == '-';
    ++in.at;
    c = peek_byte(in);
  }
  bool digits = false;
  uint64_t exact = 0;
  for (; is_digit(c); ++in.at, c = peek_byte(in)) {
    digits = true;
    const uint32_t digit = static_cast<uint32_t>(c - '0');
    token.wrapped = token.wrapped * 10u + digit;
    if (!token.above_32_bits) {
      exact = exact * 10u + digit;
      token.above_32_bits = exact > UINT32_MAX;
    }
  }
  token.whole = digits && (c == EOF || is_space(c));
  for (; c != EOF && !is_space(c); ++in.at, c = peek_byte(in)) {
  }
  if (token.negative) token.wrapped = 0u - token.wrapped;
  return token;
}

/// White space as is_space has it, here where the seats are read, for speed.
inline bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// Reads count tokens as seats of a roster of robots into seats; false at the first that is
/// none. Tokens of decimal digits wholly inside the block are read straight from it, the
/// position kept in a local; any other goes the long way, with the same outcome.
bool read_seats(SaveInput& in, int robots, uint8_t* seats, uint64_t count) {
  const auto limit = static_cast<uint32_t>(robots);
  uint8_t* const last = seats + count;
  while (seats < last) {
    const char* const block = in.block.get();
    const char* p = block + in.at;
    for (; seats < last; ++seats) {
      const char* q = p;
      while (is_blank(*q)) ++q;  // the NUL after the block's bytes is no blank, nor a digit
      const char* const start = q;
      uint32_t value = 0;
      for (; is_digit(*q); ++q) value = value * 10u + static_cast<uint32_t>(*q - '0');
      if (q == start || !is_blank(*q)) {
        p = start;
        break;
      }
      if (value >= limit) return false;
      *seats = static_cast<uint8_t>(value);
      p = q;
    }
    in.at = static_cast<std::size_t>(p - block);
    if (seats == last) break;
    const NumberToken token = read_number_token(in);
    const auto value = static_cast<int32_t>(token.wrapped);
    if (!token.whole || value < 0 || value >= robots) return false;
    *seats++ = static_cast<uint8_t>(value);
  }
  return true;
}

/// Reads the next piece of a line as read_line_piece does, carriage returns dropped.
bool read_piece(SaveInput& in, std::string& piece) {
  piece.clear();
  int c;
  while (static_cast<int>(piece.size()) < kLineRoom - 1 && (c = take_byte(in)) != EOF) {
    if (c == '\r') continue;
    piece += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !piece.empty();
}

/// The value of an S, B or K line: decimal digits only, up to highest; false for anything
/// else.
bool line_number(const std::string& line, unsigned long long highest, unsigned long long& value) {
  const std::string text = line_value(line);
  const char* end = text.data() + text.size();
  if (text.empty() || !is_digit(text[0])) return false;
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && value <= highest;
}

/// Thrown by the reader for a file that cannot be trusted: resuming it could seat robots that
/// are not in the roster.
struct DamagedSave {};

[[noreturn]] void refuse_damaged(Tournament&, const ModeProfile&) { throw DamagedSave{}; }

/// The save file's name as the messages write it, in capitals.
std::string save_name(const ModeProfile& profile) {
  std::string name = profile.save_file;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

/// The message for a damaged save, then the fatal stop.
[[noreturn]] void stop_on_damaged(Tournament& t, const ModeProfile& profile) {
  std::printf(tr("Il file %s e' danneggiato: impossibile riprendere il torneo\n"),
              save_name(profile).c_str());
  abort_tournament(t);
}

/// Refuses a first token that is not a robot count the roster can hold (an optional sign and
/// decimal digits, taken in 32 bits like atol), before the header reader sees it; the file is
/// left where it was. Whether a blank and the line end follow it: the mark of a save this
/// program wrote.
bool check_robot_count(Tournament& t, std::FILE* file, const ModeProfile& profile) {
  const long start = std::ftell(file);
  int c;
  while ((c = std::fgetc(file)) != EOF && is_space(c)) {
  }
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::fgetc(file);
  }
  bool digits = false;
  uint32_t count = 0;
  for (; is_digit(c); c = std::fgetc(file)) {
    digits = true;
    count = count * 10u + static_cast<uint32_t>(c - '0');
  }
  if (negative) count = 0u - count;
  const bool whole = digits && (c == EOF || is_space(c));
  bool marked = c == ' ';
  if (marked) {
    c = std::fgetc(file);
    if (c == '\r') c = std::fgetc(file);
    marked = c == '\n';
  }
  const auto value = static_cast<int32_t>(count);
  if (!whole || value < 0 || value > kMaxRobots || start < 0 ||
      std::fseek(file, start, SEEK_SET) != 0)
    refuse_damaged(t, profile);
  return marked;
}

/// Reads everything after blocks 1 to 3, which end at header_end of the file; marked: the file
/// bears the mark of a save this program wrote, and must end in its check line.
void read_save_body(Tournament& t, std::FILE* file, long header_end, bool marked,
                    const ModeProfile& profile) {
  SaveInput in;
  in.file = file;
  // The header is read again from the start, for the check sum only.
  if (header_end < 0 || std::fseek(file, 0, SEEK_END) != 0) refuse_damaged(t, profile);
  in.unread = std::ftell(file);
  if (in.unread < header_end || std::fseek(file, 0, SEEK_SET) != 0) refuse_damaged(t, profile);
  for (long i = 0; i < header_end; ++i) take_byte(in);

  NumberToken token = read_number_token(in);
  if (!token.whole || token.negative || token.above_32_bits) refuse_damaged(t, profile);
  const uint32_t left = token.wrapped;

  // Every seat takes two bytes at least: a count the file cannot back allocates nothing.
  const uint64_t seat_count = static_cast<uint64_t>(left) * profile.group_size;
  if (seat_count > static_cast<uint64_t>(bytes_left(in) + 1) / 2) refuse_damaged(t, profile);
  if (t.schedule.size() < seat_count) t.schedule.resize(seat_count);
  if (!read_seats(in, t.robot_count, t.schedule.data(), seat_count)) refuse_damaged(t, profile);
  t.encounter_count = left;

  for (int i = 0; i < t.robot_count; ++i) {
    int32_t* fields[] = {&t.scoreboard[i].games, &t.scoreboard[i].wins, &t.scoreboard[i].ties};
    for (int32_t* field : fields) {
      token = read_number_token(in);
      if (!token.whole) refuse_damaged(t, profile);
      *field = static_cast<int32_t>(token.wrapped);
    }
  }

  // A file that ends right after the scoreboard still resumes, counting from 0.
  token = read_number_token(in);
  bool checked = false;
  if (token.present) {
    if (token.above_32_bits || (token.negative && token.wrapped != 0)) refuse_damaged(t, profile);
    t.played_before = token.wrapped;
    // The standings divide by the encounters of the whole tournament: they must not wrap.
    if (uint64_t{t.played_before} + t.encounter_count > UINT32_MAX) refuse_damaged(t, profile);

    std::string piece;
    read_piece(in, piece);  // the rest of block 7's line
    for (uint32_t before = sum_so_far(in); read_piece(in, piece); before = sum_so_far(in)) {
      const char letter = option_letter(piece);
      const bool valued = piece.find('=') != std::string::npos;
      unsigned long long value = 0;
      if (letter == 'T') {
        t.log_mode = LogMode::Append;  // a saved log is continued, never started again
      } else if (letter == 'S' && valued) {
        if (!line_number(piece, std::numeric_limits<decltype(t.seed)>::max(), value))
          refuse_damaged(t, profile);
        t.seed = static_cast<decltype(t.seed)>(value);
      } else if (letter == 'R' && valued) {
        if (!line_number(piece, UINT32_MAX, value)) refuse_damaged(t, profile);
        random_seed(static_cast<uint32_t>(value));
      } else if (letter == 'B' && valued) {
        if (!line_number(piece, std::numeric_limits<long long>::max(), value))
          refuse_damaged(t, profile);
        t.resumed_log_length = static_cast<long long>(value);
      } else if (letter == 'H') {
        if (!read_history_line(t, piece)) refuse_damaged(t, profile);
      } else if (letter == 'P' && valued) {
        if (!read_pair_line(t, piece)) refuse_damaged(t, profile);
      } else if (letter == 'E' && valued) {
        if (!read_facts_line(t, piece)) refuse_damaged(t, profile);
      } else if (letter == 'F' && valued) {
        t.command_file = line_value(piece);
      } else if (letter == 'K' && valued) {
        // The check line covers everything before it, so nothing may follow it.
        if (!line_number(piece, UINT32_MAX, value) || value != before || peek_byte(in) != EOF)
          refuse_damaged(t, profile);
        checked = true;
      } else {
        apply_shared_option(t, letter, piece);  // M, X, D, C; anything else is no option
      }
    }
    if (!history_complete(t)) refuse_damaged(t, profile);
  }
  // Without its check line a save of ours was cut short: whatever is left may be a tournament
  // other than the one saved.
  if ((marked && !checked) || std::ferror(file)) refuse_damaged(t, profile);
}

}  // namespace

void add_to_checksum(SaveChecksum& sum, const char* data, std::size_t size) {
  if (size == 0) return;
  uint32_t crc = ~sum.crc;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const unsigned char* end = p + size;
  if (sum.held_return && *p != '\n') crc = crc_run(crc, kReturn, 1);
  sum.held_return = false;
  while (p < end) {
    const auto* cr = static_cast<const unsigned char*>(std::memchr(p, '\r', end - p));
    if (!cr) {
      crc = crc_run(crc, p, static_cast<std::size_t>(end - p));
      break;
    }
    crc = crc_run(crc, p, static_cast<std::size_t>(cr - p));
    p = cr + 1;
    if (p == end)
      sum.held_return = true;  // the next piece tells whether a line feed follows
    else if (*p != '\n')
      crc = crc_run(crc, kReturn, 1);
  }
  sum.crc = ~crc;
}

uint32_t checksum_value(const SaveChecksum& sum) {
  return sum.held_return ? ~crc_run(~sum.crc, kReturn, 1) : sum.crc;
}

uint32_t save_checksum(const std::string& text) {
  SaveChecksum sum;
  add_to_checksum(sum, text.data(), text.size());
  return checksum_value(sum);
}

bool match_log_length(const Tournament& t, long long& length) {
  length = -1;
  if (!t.log) return true;
  long size = 0;
  if (!sync_file(t.log) || !file_length(t.log, size)) return false;
  length = size;
  return true;
}

std::string save_file_text(const Tournament& t, const ModeProfile& profile, uint32_t first_left,
                           uint32_t generator) {
  long long log_length = -1;
  if (!match_log_length(t, log_length)) log_length = -1;
  std::string text;
  SaveOutput out;
  out.text = &text;
  write_save(t, profile, first_left, generator, log_length, out);
  return text;
}

bool write_save_file(const Tournament& t, const ModeProfile& profile, uint32_t first_left,
                     uint32_t generator) {
  long long log_length = -1;
  if (!match_log_length(t, log_length)) return false;
  return write_save_file_with_log_length(t, profile, first_left, generator, log_length);
}

bool write_save_file_with_log_length(const Tournament& t, const ModeProfile& profile,
                                     uint32_t first_left, uint32_t generator,
                                     long long log_length) {
  Replacement file;
  try {
    file = begin_replacement(profile.save_file);
    if (!file.stream) return false;
    SaveOutput out;
    out.file = file.stream;
    write_save(t, profile, first_left, generator, log_length, out);
    return finish_replacement(file, out.written);
  } catch (const std::bad_alloc&) {
    finish_replacement(file, false);  // a save short of memory is a failed save
    errno = ENOMEM;
    return false;
  }
}

namespace {

/// How the reading of a whole save ended.
enum class SaveRead { Whole, Damaged, ReadError, ShortOfMemory };

/// Reads a whole save file into t, printing nothing. A read that failed is a ReadError, the
/// system's reason in error, whatever the bytes before it made of the file: the file may be
/// whole, and a damage it seemed to show may only be where the reading stopped.
SaveRead read_whole_save(Tournament& t, std::FILE* file, const ModeProfile& profile, int& error) {
  t.seed = 0;
  t.resumed_log_length = -1;
  random_seed(1);  // a save without an R line draws from the generator's first state
  SaveRead read = SaveRead::Whole;
  try {
    const bool marked = check_robot_count(t, file, profile);
    read_command_file(t, file, true);
    read_save_body(t, file, std::ftell(file), marked, profile);
  } catch (const std::bad_alloc&) {
    read = SaveRead::ShortOfMemory;
  } catch (const DamagedSave&) {
    read = SaveRead::Damaged;
  }
  error = stream_error(file);
  return error != 0 ? SaveRead::ReadError : read;
}

/// The fatal stop for a save that was not read whole; error: the reason of a read error.
[[noreturn]] void stop_on_unread(Tournament& t, const ModeProfile& profile, SaveRead read,
                                 int error) {
  if (read == SaveRead::Damaged) stop_on_damaged(t, profile);
  if (read == SaveRead::ReadError) {
    std::printf(tr("Errore nella lettura del file %s (%s): il torneo salvato resta com'era\n"),
                save_name(profile).c_str(), error_reason(error).c_str());
    abort_tournament(t);
  }
  std::printf(tr("%s\nMemoria non allocata\n"), t.title.c_str());
  abort_tournament(t);
}

}  // namespace

void read_save_file(Tournament& t, std::FILE* file, const ModeProfile& profile) {
  int error = 0;
  const SaveRead read = read_whole_save(t, file, profile, error);
  if (read != SaveRead::Whole) stop_on_unread(t, profile, read, error);
}

std::string saved_tournament_lines(const Tournament& saved, const ModeProfile& profile,
                                   const std::string& command_file, int64_t saved_at) {
  const uint64_t done = saved.played_before;
  const uint64_t total = done + saved.encounter_count;
  std::string text = tr("Il salvataggio e' del torneo");
  if (!saved.command_file.empty()) text += tr(" di ") + saved.command_file;
  text += profile.face_to_face ? tr(" in modalita' Face2Face: ")
                               : tr(" a quattro robot per incontro: ");
  text += std::to_string(saved.robot_count) + tr(" robot, ") + std::to_string(done) +
          tr(" incontri su ") + std::to_string(total);
  const std::string when = local_time_text(saved_at, tr("il %d/%m/%Y alle %H:%M:%S"));
  if (saved_at > 0 && !when.empty()) text += tr(", salvato ") + when;
  text += "\n";
  if (!saved.command_file.empty() && !same_file(saved.command_file, command_file))
    text += tr("Il file di comando ") + command_file +
            tr(" non e' quello del torneo salvato: sara' usato solo premendo N\n");
  return text;
}

bool resume_tournament(Tournament& t, const ModeProfile& profile, const std::string& command_file) {
  // A directory of that name is no save: offering it would end in a refusal, or remove it on N.
  if (is_directory(profile.save_file)) return false;
  std::FILE* file = open_stream(profile.save_file, "rb");
  if (!file) {
    // Only a save that is not there makes a new tournament: one that is there but cannot be
    // opened now is kept as it is, for a start that can.
    const int error = errno;
    if (error == ENOENT) return false;
    std::printf(tr("Il file %s non si puo' aprire (%s): il torneo salvato resta com'era\n"),
                save_name(profile).c_str(), error_reason(error).c_str());
    abort_tournament(t);
  }
  // Read aside before the prompt, which names what it holds: after N this start's switches
  // must still be in force for the new tournament, and a damaged save can still be discarded.
  SaveRead read = SaveRead::ShortOfMemory;
  int error = 0;
  std::optional<Tournament> saved;
  try {
    saved.emplace(t);
    read = read_whole_save(*saved, file, profile, error);
  } catch (const std::bad_alloc&) {
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  // A save that could not be read is offered for nothing: N would throw a good one away.
  if (read == SaveRead::ReadError) stop_on_unread(t, profile, read, error);
  if (read != SaveRead::Whole) saved.reset();  // its memory is the new tournament's
  if (saved)
    std::fputs(
        saved_tournament_lines(*saved, profile, command_file, file_written_at(profile.save_file))
            .c_str(),
        stdout);
  std::fputs(tr("Ho trovato un salvataggio precedente !\n"), stdout);
  std::fputs(tr("Premere N se si vuole iniziare un nuovo torneo (i vecchi dati saranno persi)\n"),
             stdout);
  int key = read_key();
  if (key == 'N' || key == 'n') {
    std::remove(profile.save_file);
    return false;
  }
  if (!saved) stop_on_unread(t, profile, read, error);
  t = std::move(*saved);
  refuse_unreadable_robots(t);
  refuse_overlong_robot_names(t);
  refuse_robots_dos_cannot_take(t, profile);
  if (t.log_mode == LogMode::Append) check_resumed_log(t, profile);
  return true;
}

void say_save_failed(const ModeProfile& profile, int error) {
  std::fputs(tr("Errore nel salvataggio!\n"), stdout);
  if (error == 0) return;
  std::string name = profile.save_file;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::printf("%s: %s\n", name.c_str(), error_reason(error).c_str());
}

bool save_tournament(Tournament& t, const ModeProfile& profile) {
  if (!write_save_file(t, profile, t.current + 1, random_state())) {
    say_save_failed(profile, errno);
    return false;
  }
  t.played_before += t.current + 1;
  return true;
}

void leave_saved(Tournament& t, const ModeProfile& profile) {
  std::remove(kCaptureFile);
  std::remove(kEngineCopy);
  close_match_log(t);
  std::fputs(tr(profile.save_confirmation), stdout);
  throw ProcessExit{0};
}
