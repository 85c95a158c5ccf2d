#pragma once
// The pseudo-random source: a 32-bit linear congruential generator, our own so that the
// sequence does not depend on the C library.
#include <cstdint>

/// Sets the generator's state (it is 1 at start).
void random_seed(uint32_t seed);
/// The next draw, 0 to 32767: state = state * 22695477 + 1, result = bits 16 to 30.
int random_draw();
/// The generator's state, to be given back to random_seed.
uint32_t random_state();
