/*
 * Reads monotonic_ms ten thousand times in a row and requires that no reading is below the one
 * before; equal readings pass, as many fall within one millisecond.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, MonotonicMillisecondsNeverGoBack) {
  uint64_t before = monotonic_ms();
  for (int i = 0; i < 10000; ++i) {
    uint64_t now = monotonic_ms();
    ASSERT_GE(now, before);
    before = now;
  }
}
