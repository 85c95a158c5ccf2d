#include "platform/clock.h"

#include <chrono>
#include <ctime>

uint32_t clock_seconds() { return static_cast<uint32_t>(std::time(nullptr)); }

uint64_t monotonic_ms() {
  auto since_start = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
}
