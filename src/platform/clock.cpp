/*
 * Wraps the system's calendar and steady clocks, and turns calendar seconds into local-time text.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <string>

uint32_t clock_seconds() { return static_cast<uint32_t>(std::time(nullptr)); }

uint64_t monotonic_ms() {
  auto since_start = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
}

std::string local_time_text(int64_t seconds, const char* format) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (!localtime_r(&when, &parts)) return {};
  char text[64];
  // A result over 63 characters gives length 0 and unspecified bytes in text, so the string is
  // built from length and comes back empty.
  const std::size_t length = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, length);
}
