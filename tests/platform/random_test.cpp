#include "platform/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// The generator worked out independently: 64-bit product reduced to 32 bits, bits 16 to 30.
static int reference_draw(uint64_t& state) {
  state = (state * 22695477u + 1u) % 4294967296u;
  return static_cast<int>((state / 65536u) % 32768u);
}

TEST(Random, FirstDrawsFromStateOne) {
  random_seed(1);
  const int expected[] = {346, 130, 10982, 1090, 11656, 7117};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("draw " + std::to_string(i));
    EXPECT_EQ(random_draw(), expected[i]);
  }
}

TEST(Random, FollowsTheFormulaFromAnySeed) {
  // Seeds as time() gives them (low 16 bits), and states that wrap or set bit 31.
  const uint32_t seeds[] = {0u, 1u, 0x8000u, 0xffffu, 0x7fffffffu, 0xffffffffu, 12345u};
  for (uint32_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    random_seed(seed);
    uint64_t state = seed;
    for (int i = 0; i < 50; ++i) {
      int draw = random_draw();
      ASSERT_EQ(draw, reference_draw(state)) << "draw " << i;
      ASSERT_GE(draw, 0);
      ASSERT_LE(draw, 32767);
    }
  }
}
