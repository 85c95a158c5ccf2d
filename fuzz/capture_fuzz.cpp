// Feeds any bytes to the capture reader. Bit 0 of the first byte chooses the face-to-face
// mode instead of the four-robot mode, bits 1 to 4 the matches of the run less one; the rest
// is the capture. The run is then scored, and what it gives is compared with its plain
// reading too: the seated robots' entries found among all the capture's tokens. The reader counts
// tokens block by block and keeps only the text it needs; its result is compared with the plain
// reading it stands for: a ring of R whole tokens, one read attempt per slot, and one more
// when the capture ends right after a token.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "record/tournament.h"
#include "results/capture.h"

namespace {

bool is_white(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// The capture read attempt by attempt into a ring of R slots, each token kept whole. Left
/// out of the coverage feedback: only the reader's own paths should steer the fuzzer.
__attribute__((no_sanitize("coverage"))) std::vector<SeatResult> plain_reading(
    const uint8_t* data, size_t size, const ModeProfile& profile) {
  const size_t r = static_cast<size_t>(profile.tokens_kept);
  std::vector<std::string> ring(r);
  size_t at = 0;
  size_t p = 0;
  size_t tokens = 0;
  bool end_met = false;
  while (!end_met) {
    p = (p + 1) % r;
    while (at < size && is_white(data[at])) ++at;
    if (at == size) break;  // only white space was left: nothing stored
    std::string token;
    while (at < size && !is_white(data[at])) token += static_cast<char>(data[at++]);
    ring[p] = token;
    ++tokens;
    end_met = at == size;
  }
  if (end_met) p = (p + 1) % r;  // read as if a line end followed the last token
  p = (p + 1) % r;
  const size_t a = profile.face_to_face ? 3 : 2;
  std::vector<SeatResult> results(static_cast<size_t>(profile.group_size));
  for (size_t s = 0; s < results.size(); ++s) {
    results[s].wins = static_cast<int16_t>(option_value(ring[(p + 4 * s + a) % r]));
    results[s].ties = static_cast<int16_t>(option_value(ring[(p + 4 * s + a + 1) % r]));
    results[s].name = ring[(p + 4 * s + a - 1) % r];
    results[s].whole = tokens + 4 * s >= 4 * results.size();
  }
  return results;
}

// The robots of the tests' captures, seated in this order.
const char* const kRoster[] = {"hunter.r ", "rabbit.r ", "sniper.r ", "tank.r "};

// Every token of the capture, whole.
__attribute__((no_sanitize("coverage"))) std::vector<std::string> all_tokens(const uint8_t* data,
                                                                             size_t size) {
  std::vector<std::string> tokens;
  for (size_t at = 0; at < size;) {
    while (at < size && is_white(data[at])) ++at;
    if (at == size) break;
    std::string token;
    while (at < size && !is_white(data[at])) token += static_cast<char>(data[at++]);
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// Whether tokens from first on are a group showing the robot: its name, and figures of at
// most 79 characters each holding a '='.
__attribute__((no_sanitize("coverage"))) bool group_shows(const std::vector<std::string>& tokens,
                                                          size_t first, const char* robot) {
  const std::string& name = tokens[first + 1];
  const std::string& wins = tokens[first + 2];
  const std::string& ties = tokens[first + 3];
  if (name.size() > 79 || wins.size() > 79 || ties.size() > 79) return false;
  SeatResult result(0, 0, name);
  result.figures = wins.find('=') != std::string::npos && ties.find('=') != std::string::npos;
  return shows_robot(result, robot);
}

// The number of the last "Match" "k:" pair of tokens before token end; -1 with none.
__attribute__((no_sanitize("coverage"))) long heading_before(const std::vector<std::string>& tokens,
                                                             size_t end) {
  for (size_t i = end; i-- > 0;) {
    if (tokens[i] != "Match" || i + 1 >= tokens.size()) continue;
    const std::string& k = tokens[i + 1];
    if (k.size() < 2 || k.size() > 11 || k.back() != ':') continue;
    long number = 0;
    bool digits = true;
    for (size_t c = 0; c + 1 < k.size() && digits; ++c) {
      digits = k[c] >= '0' && k[c] <= '9';
      number = number * 10 + (k[c] - '0');
    }
    if (digits) return number;
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_stdout();
  // No disk is ever full here: every flawed run keeps its own reason.
  capture_disk_full = [](const std::string&) { return false; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const ModeProfile& profile = (data[0] & 1) ? kFaceToFaceMode : kFourRobotMode;
  const uint8_t* capture = data + 1;
  const size_t length = size - 1;

  std::FILE* stream = open_bytes(capture, length);
  bool read_error = false;
  std::vector<SeatResult> results = read_capture(stream, profile, read_error);
  std::fclose(stream);

  FUZZ_CHECK(!read_error);
  const std::vector<SeatResult> expected = plain_reading(capture, length, profile);
  FUZZ_CHECK(results.size() == expected.size());
  for (size_t s = 0; s < results.size(); ++s) {
    FUZZ_CHECK(results[s].wins == expected[s].wins);
    FUZZ_CHECK(results[s].ties == expected[s].ties);
    FUZZ_CHECK(results[s].whole == expected[s].whole);
    // A kept token's text is whole only up to the reader's compaction of very long ones.
    if (expected[s].name.size() <= 4096) FUZZ_CHECK(results[s].name == expected[s].name);
  }

  // The run scored as its capture says: the seated robots' entries last, or else their last
  // set of 4 x G tokens in a row, and the match heading before them not below the count.
  std::FILE* file = std::fopen("L", "wb");
  if (!file || std::fwrite(capture, 1, length, file) != length || std::fclose(file) != 0)
    std::abort();
  Tournament t;
  const size_t group = static_cast<size_t>(profile.group_size);
  t.robot_count = static_cast<int>(group);
  std::vector<uint8_t> seats;
  for (size_t s = 0; s < group; ++s) {
    t.roster[s] = kRoster[s];
    seats.push_back(static_cast<uint8_t>(s));
  }
  t.matches_per_encounter = static_cast<int16_t>(1 + ((data[0] >> 1) & 15));
  const RunReport report = read_run(t, profile, seats);

  const std::vector<std::string> tokens = all_tokens(capture, length);
  if (tokens.size() < 4 * group) {
    FUZZ_CHECK(!report.scored);
    return 0;
  }
  size_t start = tokens.size() - 4 * group;  // where the set taken begins
  // Tokens kept shortened by the reader may lose a '=' after a NUL: not compared here.
  for (size_t k = start; k < tokens.size(); ++k)
    if (tokens[k].size() > 4096) return 0;
  bool shown = true;
  for (size_t s = 0; s < group && shown; ++s) {
    SeatResult last = expected[s];
    last.figures = tokens[start + 4 * s + 2].find('=') != std::string::npos &&
                   tokens[start + 4 * s + 3].find('=') != std::string::npos;
    shown = shows_robot(last, kRoster[s]);
  }
  for (size_t i = start + 1; !shown && i-- > 0;) {
    shown = true;
    for (size_t s = 0; s < group && shown; ++s) shown = group_shows(tokens, i + 4 * s, kRoster[s]);
    if (shown) start = i;
  }
  const long played = shown ? heading_before(tokens, start) : 0;
  FUZZ_CHECK(report.matches_played == played);
  FUZZ_CHECK(report.scored == (shown && (played < 0 || played >= t.matches_per_encounter)));
  // Figures are kept in 16 bits, as the plain reading above keeps them.
  if (report.scored) {
    for (size_t s = 0; s < group; ++s) {
      FUZZ_CHECK(report.results[s].wins ==
                 static_cast<int16_t>(option_value(tokens[start + 4 * s + 2].c_str())));
      FUZZ_CHECK(report.results[s].ties ==
                 static_cast<int16_t>(option_value(tokens[start + 4 * s + 3].c_str())));
    }
  }
  return 0;
}
