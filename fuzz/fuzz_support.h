#pragma once
// What every fuzz target shares: its input as a stream, a quiet standard output, checks of
// what a reader must leave behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/exit.h"

/// Sends standard output to /dev/null, so that refusals and screens print nowhere.
inline void silence_stdout() {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

/// A read-only binary stream over exactly these bytes; aborts when none can be made.
inline std::FILE* open_bytes(const uint8_t* data, size_t size) {
  // fmemopen only reads the buffer, whatever its const-ness.
  std::FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!stream) std::abort();
  return stream;
}

/// A broken promise of a reader: report it and stop, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

/// Runs read on a stream over the bytes; a refusal must be a fatal stop with status 255.
/// Returns whether the reader took the input (false when it refused it).
template <class Read>
bool read_or_refuse(const uint8_t* data, size_t size, Read read) {
  std::FILE* stream = open_bytes(data, size);
  bool taken = true;
  try {
    read(stream);
  } catch (const ProcessExit& e) {
    FUZZ_CHECK(e.status == 255);
    taken = false;
  }
  std::fclose(stream);
  return taken;
}
