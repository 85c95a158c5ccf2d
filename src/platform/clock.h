#pragma once
#include <cstdint>

/// Calendar time in seconds.
uint32_t clock_seconds();
