#include "results/capture.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/error_reason.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/translation.h"
#include "record/fatal_stop.h"

// The capture is read as white-space-separated tokens, the way a "%s" conversion splits them.
// Attempt k of the reading loop lands in ring slot k mod R; token k is read by attempt k, and
// one extra attempt finds nothing when white space follows the last token. So the ring at the
// end holds, in slot j, the last token whose number is j mod R, and only the token count and
// the text of the last R tokens matter. The reader counts tokens block by block and keeps the
// text of a token only when it is among the last R of its block.

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
// A kept token longer than this is shortened to a text of the same option_value.
constexpr std::size_t kCompactAbove = 4096;

// Blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool is_white(unsigned char c) { return c == ' ' || static_cast<unsigned>(c - 9) < 5u; }

// Replaces a token's text by a short one that option_value reads the same, also after more
// characters of the same token are appended: what comes before the first '=' and after the
// digits never counts, and the digits so far fold into their 32-bit value.
void compact_token(std::string& token) {
  // option_value reads the token as a C string: a NUL byte before any '=' ends it for good.
  std::size_t eq = token.find_first_of(std::string_view("=\0", 2));
  if (eq == std::string::npos) {
    token.clear();
    return;
  }
  if (token[eq] == '\0') {
    token.assign(1, '\0');
    return;
  }
  std::size_t i = eq + 1;
  std::string sign;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) sign = token[i++];
  std::size_t digits_start = i;
  uint32_t value = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(token[i] - '0');
  std::string shorter = "=" + sign;
  if (i > digits_start) shorter += std::to_string(value);
  if (i < token.size()) shorter += 'x';  // the number has ended; later characters cannot extend it
  token = std::move(shorter);
}

// Adds the characters [begin, end) to the end of a kept token.
void extend_token(std::string& token, const char* begin, const char* end) {
  token.append(begin, end);
  if (token.size() > kCompactAbove) compact_token(token);
}

// Number of tokens starting in [begin, end), where the byte before begin is white space.
// Each byte is compared with the one before it and nothing else, so the loop vectorises;
// a block is short enough for a 32-bit count.
std::size_t count_token_starts(const unsigned char* begin, const unsigned char* end) {
  if (begin == end) return 0;
  uint32_t starts = is_white(*begin) ? 0 : 1;
  const uint32_t n = static_cast<uint32_t>(end - begin);
  for (uint32_t k = 1; k < n; ++k)
    starts +=
        static_cast<uint32_t>(is_white(begin[k - 1])) & static_cast<uint32_t>(!is_white(begin[k]));
  return starts;
}

}  // namespace

namespace {

// The last R tokens of a text given block by block, and how many tokens it held.
struct TokenTail {
  explicit TokenTail(std::size_t ring_size) { reset(ring_size); }

  // Starts a new text, keeping the room of the last one's tokens.
  void reset(std::size_t ring_size) {
    ring.resize(ring_size);
    for (std::string& slot : ring) slot.clear();
    tail.resize(ring_size);
    tokens = 0;
    in_token = false;
    groups_start = std::string::npos;
  }

  // Takes the next n bytes of the text.
  void feed(const char* data, std::size_t n);
  // Takes a whole text of n bytes at once (nothing fed before): found from its end, without
  // counting the tokens before the last R.
  void take_whole(const char* data, std::size_t n, const ModeProfile& profile);
  // Each seat's group, selected from the last 4 x G tokens of the whole text.
  std::vector<SeatResult> results(const ModeProfile& profile) const;

  std::vector<std::string> ring;  // slot k mod R: token k, empty if never filled
  // Start and end of the last R tokens of a block, found backwards from its end.
  std::vector<std::pair<std::size_t, std::size_t>> tail;
  uint64_t tokens = 0;    // tokens met so far; the last one may still go on
  bool in_token = false;  // the last byte read was part of token number `tokens`
  // After take_whole: where the first of the last 4 x G tokens begins; npos when not known.
  std::size_t groups_start = std::string::npos;
};

void TokenTail::feed(const char* data, std::size_t n) {
  const std::size_t ring_size = ring.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  if (in_token) {
    while (i < n && !is_white(bytes[i])) ++i;
    extend_token(ring[tokens % ring_size], data, data + i);
    if (i == n) return;
    in_token = false;
  }
  std::size_t starts = count_token_starts(bytes + i, bytes + n);
  if (starts == 0) return;

  std::size_t kept = 0;
  std::size_t pos = n;
  while (kept < ring_size && kept < starts) {
    while (is_white(bytes[pos - 1])) --pos;
    std::size_t token_end = pos;
    while (pos > i && !is_white(bytes[pos - 1])) --pos;
    tail[kept++] = {pos, token_end};
  }
  // tail[kept - 1] is token number tokens + starts - kept + 1.
  uint64_t number = tokens + starts - kept;
  for (std::size_t k = kept; k-- > 0;) {
    std::string& slot = ring[++number % ring_size];
    slot.assign(data + tail[k].first, data + tail[k].second);
    if (slot.size() > kCompactAbove) compact_token(slot);
  }
  tokens += starts;
  in_token = tail[0].second == n;
}

void TokenTail::take_whole(const char* data, std::size_t n, const ModeProfile& profile) {
  const std::size_t ring_size = ring.size();
  // The groups lie among the last R tokens; were they more than R, all would count as whole.
  if (ring_size < 4 * static_cast<std::size_t>(profile.group_size)) {
    feed(data, n);
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t kept = 0;
  std::size_t pos = n;
  while (kept < ring_size) {
    while (pos > 0 && is_white(bytes[pos - 1])) --pos;
    if (pos == 0) break;
    std::size_t token_end = pos;
    while (pos > 0 && !is_white(bytes[pos - 1])) --pos;
    tail[kept++] = {pos, token_end};
  }
  // Numbered from 1, as if no token came before them: the selection counts from the last
  // token, so only the tokens' places from the end matter, and whether there are R of them.
  for (std::size_t k = kept, number = 0; k-- > 0;) {
    std::string& slot = ring[++number % ring_size];
    slot.assign(data + tail[k].first, data + tail[k].second);
    if (slot.size() > kCompactAbove) compact_token(slot);
  }
  tokens = kept;
  const std::size_t group_tokens = 4 * static_cast<std::size_t>(profile.group_size);
  if (kept >= group_tokens) groups_start = tail[group_tokens - 1].first;
}

std::vector<SeatResult> TokenTail::results(const ModeProfile& profile) const {
  const std::size_t ring_size = ring.size();
  // One attempt per token, and one more that finds only white space or nothing at all; a
  // capture that ends right after its last token is read as if a line end followed it.
  const uint64_t attempts = tokens + 1;
  const std::size_t p = static_cast<std::size_t>((attempts + 1) % ring_size);
  const std::size_t a = profile.face_to_face ? 3 : 2;
  const uint64_t group_tokens = 4 * static_cast<uint64_t>(profile.group_size);
  std::vector<SeatResult> results(static_cast<std::size_t>(profile.group_size));
  for (std::size_t s = 0; s < results.size(); ++s) {
    results[s].name = ring[(p + 4 * s + a - 1) % ring_size];
    results[s].wins = static_cast<int16_t>(option_value(ring[(p + 4 * s + a) % ring_size]));
    results[s].ties = static_cast<int16_t>(option_value(ring[(p + 4 * s + a + 1) % ring_size]));
    // Group s is tokens T - 4G + 4s + 1 to T - 4G + 4s + 4 of the T tokens.
    results[s].whole = tokens + 4 * s >= group_tokens;
    // A crash can leave other lines of four tokens last, a survivor's for one: no figures there.
    results[s].figures = ring[(p + 4 * s + a) % ring_size].find('=') != std::string::npos &&
                         ring[(p + 4 * s + a + 1) % ring_size].find('=') != std::string::npos;
  }
  return results;
}

// The block a capture is read in; one process reads one capture at a time. Left uninitialised:
// zeroing 64 KiB after every engine run would be work for nothing.
char capture_block[kBlockBytes];

}  // namespace

std::vector<SeatResult> read_capture(std::FILE* capture, const ModeProfile& profile,
                                     bool& read_error) {
  TokenTail text(static_cast<std::size_t>(profile.tokens_kept));
  for (std::size_t n; (n = std::fread(capture_block, 1, kBlockBytes, capture)) > 0;)
    text.feed(capture_block, n);
  read_error = std::ferror(capture) != 0;
  return text.results(profile);
}

namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The robot file's name after its last '/', without the roster's trailing space.
std::string file_name(const std::string& roster_name) {
  std::string name = robot_file(roster_name);
  if (std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  return name;
}

// Whether the engine's name token is the robot file's name: less one leading '/' (an engine that
// keeps the last '/') or backslash (the DOS engine keeps its last one) and one trailing ':',
// case aside.
bool names_robot(std::string_view printed, const std::string& roster_name) {
  if (!printed.empty() && (printed.front() == '/' || printed.front() == '\\'))
    printed.remove_prefix(1);
  if (!printed.empty() && printed.back() == ':') printed.remove_suffix(1);
  const std::string expected = file_name(roster_name);
  if (printed.size() != expected.size()) return false;
  for (std::size_t i = 0; i < printed.size(); ++i)
    if (folded(printed[i]) != folded(expected[i])) return false;
  return true;
}

// What the engine reported in a seat's place, for the message.
std::string reported(const SeatResult& result) {
  if (!result.whole || result.name.empty()) return tr("(nulla)");
  return result.figures ? result.name : result.name + tr(" (senza vittorie e pareggi)");
}

// The longest token that can belong to a seat's entry: the engine prints names in 14 bytes and
// figures of a few digits, and a token of the original reader's ring held 79 characters.
constexpr std::size_t kEntryToken = 79;

// A token met going backwards: its text, when it is short enough to belong to an entry.
struct BackToken {
  std::string text;
  bool too_long = false;
};

// The tokens of a capture from its end towards its start. The last block, read already, is
// given; earlier ones are read from the file when they are reached, which only a capture of
// more than one block whose results are not its last tokens comes to.
class BackwardTokens {
 public:
  BackwardTokens(InputFile& file, uint64_t size, const char* last, std::size_t last_length)
      : file_(file),
        data_(last),
        length_(last_length),
        start_(size - last_length),
        pos_(last_length) {}

  // The token before the one given last, into token (passed over with nullptr); false at the
  // capture's start (or a read error, which ends it there too).
  bool previous(BackToken* token);
  // The number k of the last match heading ("Match" "k:" as tokens) before the token given
  // last; -1 when there is none. The tokens are used up.
  long match_heading();
  // Goes on from byte at of the window, as if the tokens after it had been given.
  void go_back_to(std::size_t at) { pos_ = at; }

 private:
  bool load_earlier();
  // The capture's byte at offset, from the window or else the file; false past its end.
  bool byte_at(uint64_t offset, char& byte);
  bool white_at(std::size_t i) const { return is_white(static_cast<unsigned char>(data_[i])); }

  InputFile& file_;
  const char* data_;  // the window: bytes start_ to start_ + length_ of the capture
  std::size_t length_;
  uint64_t start_;
  std::size_t pos_;        // the window's bytes from here on are behind us
  std::vector<char> own_;  // an earlier block, read here
};

bool BackwardTokens::load_earlier() {
  if (start_ == 0) return false;
  const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kBlockBytes, start_));
  own_.resize(n);
  for (std::size_t got = 0; got < n;) {
    const long r =
        file_.read_at(static_cast<long long>(start_ - n + got), own_.data() + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  start_ -= n;
  data_ = own_.data();
  length_ = pos_ = n;
  return true;
}

bool BackwardTokens::previous(BackToken* token) {
  for (;;) {
    while (pos_ > 0 && white_at(pos_ - 1)) --pos_;
    if (pos_ > 0) break;
    if (!load_earlier()) return false;
  }
  if (token) {
    token->text.clear();
    token->too_long = false;
  }
  std::size_t length = 0;
  for (;;) {
    const std::size_t end = pos_;
    while (pos_ > 0 && !white_at(pos_ - 1)) --pos_;
    length += end - pos_;
    if (token && length > kEntryToken) {
      token->too_long = true;
      token->text.clear();
    } else if (token) {
      token->text.insert(0, data_ + pos_, end - pos_);
    }
    // A token that reaches the window's start may go on in the block before it.
    if (pos_ > 0 || !load_earlier() || white_at(length_ - 1)) return true;
  }
}

bool BackwardTokens::byte_at(uint64_t offset, char& byte) {
  if (offset >= start_ && offset < start_ + length_) {
    byte = data_[offset - start_];
    return true;
  }
  return file_.read_at(static_cast<long long>(offset), &byte, 1) == 1;
}

long BackwardTokens::match_heading() {
  static constexpr char kWord[] = "Match";
  for (;;) {
    for (; pos_ > 0; --pos_) {
      if (data_[pos_ - 1] != 'M') continue;
      const uint64_t at = start_ + pos_ - 1;  // where "Match" would begin
      // The word alone: white space or the capture's start before it, white space after it.
      char c = ' ';
      if (at > 0 && (!byte_at(at - 1, c) || !is_white(static_cast<unsigned char>(c)))) continue;
      std::size_t i = 1;
      while (i < 5 && byte_at(at + i, c) && c == kWord[i]) ++i;
      uint64_t next = at + 5;
      if (i < 5 || !byte_at(next, c) || !is_white(static_cast<unsigned char>(c))) continue;
      // Then a token of digits and a colon.
      while (byte_at(next, c) && is_white(static_cast<unsigned char>(c))) ++next;
      long number = 0;
      int digits = 0;
      while (digits < 10 && byte_at(next, c) && c >= '0' && c <= '9') {
        number = number * 10 + (c - '0');
        ++digits;
        ++next;
      }
      if (digits == 0 || !byte_at(next++, c) || c != ':') continue;
      if (!byte_at(next, c) || is_white(static_cast<unsigned char>(c))) return number;
    }
    if (!load_earlier()) return -1;
  }
}

// Whether both figures of an entry hold a '='.
bool figures_of(const BackToken& wins, const BackToken& ties) {
  return wins.text.find('=') != std::string::npos && ties.text.find('=') != std::string::npos;
}

// The last complete set of the seated robots' entries before where tokens stands: 4 x G tokens
// in a row whose group s shows the robot of seat s. Fills results and leaves tokens before
// the set's first token; false when the capture holds none. With any_names, the last set of entries
// of any robots instead: groups whose first token opens with '(' and whose figures hold a '='.
bool find_last_set(BackwardTokens& tokens, const Tournament& t, const std::vector<uint8_t>& seats,
                   std::vector<SeatResult>& results, bool any_names = false) {
  const std::size_t n = 4 * seats.size();
  if (n == 0) return false;
  // window[(head + i) % n] is the candidate's token i, in the capture's order.
  std::vector<BackToken> window(n);
  std::size_t head = 0, read = 0;
  for (;;) {
    head = (head + n - 1) % n;
    if (!tokens.previous(&window[head])) return false;
    if (++read < n) continue;
    bool shown = true;
    for (std::size_t s = 0; s < seats.size() && shown; ++s) {
      const BackToken& name = window[(head + 4 * s + 1) % n];
      const BackToken& wins = window[(head + 4 * s + 2) % n];
      const BackToken& ties = window[(head + 4 * s + 3) % n];
      const BackToken& seat = window[(head + 4 * s) % n];
      shown = !name.too_long && !wins.too_long && !ties.too_long &&
              (any_names ? !seat.too_long && seat.text.front() == '('
                         : names_robot(name.text, t.roster[seats[s]])) &&
              figures_of(wins, ties);
    }
    if (!shown) continue;
    results.assign(seats.size(), SeatResult());
    for (std::size_t s = 0; s < seats.size(); ++s)
      results[s] = SeatResult(option_value(window[(head + 4 * s + 2) % n].text),
                              option_value(window[(head + 4 * s + 3) % n].text),
                              window[(head + 4 * s + 1) % n].text);
    return true;
  }
}

// The bytes of the capture's end shown with a flawed run.
constexpr std::size_t kTailBytes = 4096;
constexpr std::size_t kTailLines = 5;
constexpr std::size_t kTailWidth = 76;

// The last lines of a capture of size bytes that hold anything but white space, each cut to
// the screen's width, control bytes shown as '?'.
std::vector<std::string> last_lines(InputFile& file, uint64_t size) {
  const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kTailBytes, size));
  std::string tail(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const long r = file.read_at(static_cast<long long>(size - n + got), tail.data() + got, n - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  tail.resize(got);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A line cut by the start of the tail is not shown, unless it is all there is.
  if (got < size && tail.find('\n') != std::string::npos) start = tail.find('\n') + 1;
  while (start < tail.size()) {
    std::size_t end = tail.find('\n', start);
    if (end == std::string::npos) end = tail.size();
    std::string line = tail.substr(start, end - start);
    while (!line.empty() && is_white(static_cast<unsigned char>(line.back()))) line.pop_back();
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = c == '\t' ? ' ' : '?';
    if (line.size() > kTailWidth) line.replace(kTailWidth - 3, std::string::npos, "...");
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  if (lines.size() > kTailLines)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kTailLines));
  return lines;
}

}  // namespace

bool shows_robot(const SeatResult& result, const std::string& roster_name) {
  return result.whole && result.figures && names_robot(result.name, roster_name);
}

namespace {

// Whether each seat's group shows the robot seated there.
bool shows_seats(const Tournament& t, const std::vector<uint8_t>& seats,
                 const std::vector<SeatResult>& results) {
  for (std::size_t s = 0; s < seats.size(); ++s)
    if (s >= results.size() || !shows_robot(results[s], t.roster[seats[s]])) return false;
  return true;
}

}  // namespace

std::string unseated_run_message(const Tournament& t, const std::vector<uint8_t>& seats,
                                 const std::vector<SeatResult>& results) {
  std::string text =
      tr("\nIl motore non ha dato i risultati dei robot schierati nell'incontro.\n"
         "Robot schierati, e cio' che il motore ha riportato al loro posto:\n");
  for (std::size_t s = 0; s < seats.size(); ++s) {
    const std::string& name = t.roster[seats[s]];
    const SeatResult& result = s < results.size() ? results[s] : SeatResult();
    text += tr(" posto ") + std::to_string(s + 1) + ": " + robot_file(name) + " -> " +
            reported(result) + (shows_robot(result, name) ? "" : tr("   <-- non corrisponde")) +
            "\n";
  }
  text +=
      tr("I nomi dei file dei robot devono avere al massimo 13 byte,\n"
         "e ogni robot deve compilare senza errori.\n");
  return text;
}

bool (*capture_disk_full)(const std::string& capture) = no_space_left;

std::string flawed_run_message(const Tournament& t, const std::vector<uint8_t>& seats,
                               const RunReport& report) {
  if (report.flaw == RunFlaw::Unseated) return unseated_run_message(t, seats, report.results);
  if (report.flaw == RunFlaw::DiskFull)
    return tr("\nNon c'e' piu' spazio sul disco della cartella ") + current_folder() +
           tr(":\nil motore non ha potuto scrivere tutta la sua uscita.\n"
              "Nulla di questa esecuzione e' stato contato.\n");
  const std::string played = report.matches_played < 0
                                 ? ""
                                 : tr(" dopo ") + std::to_string(report.matches_played) +
                                       tr_in("engine run", " incontri su ") +
                                       std::to_string(report.matches_due);
  std::string text;
  if (report.flaw == RunFlaw::Signalled)
    text = tr("\nIl motore e' stato fermato dal segnale ") + signal_label(report.ending.code) +
           " (" + std::to_string(report.ending.code) + ")" + played;
  else
    text = tr("\nIl motore si e' fermato") + played;
  text += tr(".\nNulla di questa esecuzione e' stato contato.\n");
  if (report.flaw == RunFlaw::Cut && report.ending.code != 0)
    text += tr("Il motore e' terminato con lo stato ") + std::to_string(report.ending.code) + ".\n";
  text += seated_robots(t, seats);
  if (report.last_lines.empty()) return text + tr("Il motore non ha scritto nulla.\n");
  text += tr("Le ultime righe scritte dal motore:\n");
  for (const std::string& line : report.last_lines) text.append("   ").append(line) += '\n';
  return text;
}

std::string seated_robots(const Tournament& t, const std::vector<uint8_t>& seats) {
  std::string text = tr("Robot schierati:\n");
  for (std::size_t s = 0; s < seats.size(); ++s)
    text += tr(" posto ") + std::to_string(s + 1) + ": " + robot_file(t.roster[seats[s]]) + "\n";
  return text;
}

std::string resume_hint(const RunReport& report) {
  if (report.flaw == RunFlaw::Unseated)
    return tr("corretto il robot, il torneo riprende da questo incontro.\n");
  if (report.flaw == RunFlaw::DiskFull)
    return tr("liberato spazio sul disco, il torneo riprende da questo incontro.\n");
  return tr("il torneo riprende da questo incontro.\n");
}

void stop_on_unread_capture(Tournament& t, const std::string& capture, int error) {
  std::fputs(tr("Errore nel caricamento di L\n"), stdout);
  std::printf("%s: %s\n", capture.c_str(), error_reason(error).c_str());
  abort_tournament(t);
}

RunReport read_run(Tournament& t, const ModeProfile& profile, const std::vector<uint8_t>& seats,
                   const std::string& capture, int capture_fd, ProgramEnding ending) {
  InputFile file(capture, capture_fd);
  if (!file.is_open()) stop_on_unread_capture(t, capture, errno);
  // One for the whole process: its slots keep their room from one run to the next.
  static TokenTail text(0);
  text.reset(static_cast<std::size_t>(profile.tokens_kept));
  std::size_t blocks = 0, last = 0;  // blocks read, and the length of the last one
  uint64_t size = 0;                 // bytes read
  for (;;) {
    const long n = file.read(capture_block, kBlockBytes);
    if (n < 0) stop_on_unread_capture(t, capture, errno);
    if (n == 0) break;
    ++blocks;
    last = static_cast<std::size_t>(n);
    size += last;
    // The engine has ended: a file that gives less than asked has given all it holds.
    if (blocks == 1 && last < kBlockBytes) {
      text.take_whole(capture_block, last, profile);  // nearly every capture
      break;
    }
    text.feed(capture_block, last);
    if (last < kBlockBytes) break;
  }
  RunReport report;
  report.results = text.results(profile);
  report.ending = ending;
  report.matches_due = t.matches_per_encounter;

  // Nearly always the results are the last tokens; else they are the last set of the seated
  // robots' entries, whatever the engine printed after it.
  BackwardTokens tokens(file, size, capture_block, last);
  bool shown = shows_seats(t, seats, report.results);
  if (shown && text.groups_start != std::string::npos) {
    tokens.go_back_to(text.groups_start);
  } else if (shown) {
    for (std::size_t k = 0; k < 4 * seats.size(); ++k) tokens.previous(nullptr);
  } else {
    std::vector<SeatResult> found;
    shown = find_last_set(tokens, t, seats, found);
    if (shown) {
      report.results = std::move(found);
    } else {
      // For the message: the engine's last entries, when lines follow them, over its last tokens.
      BackwardTokens again(file, size, capture_block, last);
      if (find_last_set(again, t, seats, found, true)) report.results = std::move(found);
    }
  }
  report.matches_played = shown ? tokens.match_heading() : 0;

  // Results that do not show the seated robots would go to the wrong ones; those of an engine
  // that did not play all its matches are not the encounter's: none is taken.
  if (ending.signalled)
    report.flaw = RunFlaw::Signalled;
  else if (!shown)
    report.flaw = RunFlaw::Unseated;
  else if (report.matches_played >= 0 && report.matches_played < report.matches_due)
    report.flaw = RunFlaw::Cut;
  if (report.flaw != RunFlaw::None) {
    // An engine that met a full disk wrote less than it printed: the disk is to blame.
    if (capture_disk_full(capture)) report.flaw = RunFlaw::DiskFull;
    report.last_lines = last_lines(file, size);
    return report;
  }
  report.scored = true;
  // A capture of one block is still in memory: the log takes it from there, not from a second
  // reading.
  report.log_held = blocks <= 1;
  if (report.log_held) report.log_text = std::string_view(capture_block, blocks == 1 ? last : 0);
  return report;
}
