// Feeds any bytes to the capture reader. Bit 0 of the first byte chooses the face-to-face
// mode instead of the four-robot mode; the rest is the capture. The reader counts tokens
// block by block and keeps only the text it needs; its result is compared with the plain
// reading it stands for: a ring of R whole tokens, one read attempt per slot, and one more
// when the capture ends right after a token.
#include <cstdint>
#include <cstdio>
#include <string>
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_stdout();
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
  return 0;
}
