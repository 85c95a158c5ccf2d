#pragma once
#include <cstdint>
#include <string>

/// Calendar time in seconds.
uint32_t clock_seconds();
/// Milliseconds on a clock that only moves forward, whatever is done to the calendar time;
/// only differences between two readings mean anything.
uint64_t monotonic_ms();
/// Calendar seconds as local time, written by strftime's format; empty when they cannot be.
std::string local_time_text(int64_t seconds, const char* format);
