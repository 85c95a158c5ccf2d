#include "platform/random.h"

static uint32_t state = 1;

void random_seed(uint32_t seed) { state = seed; }

int random_draw() {
  state = state * 22695477u + 1u;
  return static_cast<int>((state >> 16) & 0x7fffu);
}

uint32_t random_state() { return state; }
