#pragma once
#include <cstdint>

/// Calendar time in seconds.
uint32_t clock_seconds();
/// Milliseconds on a clock that only moves forward, whatever is done to the calendar time;
/// only differences between two readings mean anything.
uint64_t monotonic_ms();
