// Feeds any bytes to the worker's request reader, once whole and once in pieces whose sizes
// the first byte chooses: the same requests must come out in the same order and the reading
// must end the same way, what is held never past the longest request and every environment
// entry taken one of NAME=value.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/worker_protocol.h"
#include "fuzz_support.h"

namespace {

struct Outcome {
  std::vector<WorkerRequest> taken;
  Message last = Message::Incomplete;
};

// Takes every request that the bytes so far hold; false once they are refused.
bool take_all(RequestReading& reading, Outcome& outcome) {
  WorkerRequest request;
  while ((outcome.last = take_request(reading, request)) == Message::Complete) {
    for (const std::string& entry : request.environment)
      FUZZ_CHECK(entry.find('=') != std::string::npos && entry[0] != '=');
    outcome.taken.push_back(request);
  }
  // Incomplete: every byte held belongs to the request under way.
  FUZZ_CHECK(outcome.last != Message::Incomplete || reading.bytes.size() < kLongestRequest);
  return outcome.last != Message::Malformed;
}

bool same(const WorkerRequest& a, const WorkerRequest& b) {
  return a.kind == b.kind && a.id == b.id && a.capture == b.capture && a.args == b.args &&
         a.environment == b.environment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  Outcome whole, pieces;
  RequestReading at_once;
  at_once.bytes = bytes;
  take_all(at_once, whole);
  RequestReading bit_by_bit;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    bit_by_bit.bytes.append(bytes, at, piece);
    if (!take_all(bit_by_bit, pieces)) break;
  }
  FUZZ_CHECK(pieces.last == whole.last);
  FUZZ_CHECK(pieces.taken.size() == whole.taken.size());
  for (std::size_t i = 0; i < whole.taken.size(); ++i)
    FUZZ_CHECK(same(pieces.taken[i], whole.taken[i]));
  return 0;
}
