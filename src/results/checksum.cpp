#include "results/checksum.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/sha_instructions.h"

namespace {

uint32_t rotate_right(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One 64-byte block into the state, on a processor without SHA instructions.
void add_block(std::array<uint32_t, 8>& state, const unsigned char* block) {
  std::array<uint32_t, 64> w{};
  for (int i = 0; i < 16; ++i)
    w[i] = static_cast<uint32_t>(block[4 * i]) << 24 |
           static_cast<uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::array<uint32_t, 8> v = state;
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = rotate_right(v[4], 6) ^ rotate_right(v[4], 11) ^ rotate_right(v[4], 25);
    const uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
    const uint32_t t1 = v[7] + s1 + choice + kSha256Rounds[i] + w[i];
    const uint32_t s0 = rotate_right(v[0], 2) ^ rotate_right(v[0], 13) ^ rotate_right(v[0], 22);
    const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    v = {t1 + s0 + majority, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
  }
  for (int i = 0; i < 8; ++i) state[i] += v[i];
}

// Blocks one after the other, by the processor's SHA instructions where it has them and may.
void add_blocks(std::array<uint32_t, 8>& state, const unsigned char* data, std::size_t blocks,
                bool by_processor) {
  if (by_processor && sha256_blocks_by_processor(state.data(), data, blocks)) return;
  for (std::size_t i = 0; i < blocks; ++i) add_block(state, data + 64 * i);
}

}  // namespace

std::string sha256_hex(const std::string& bytes, bool by_processor) {
  std::array<uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() / 64 * 64;
  add_blocks(state, data, whole / 64, by_processor);
  // The tail, the bit 1 and the length in bits fill one block, or two when the tail leaves
  // fewer than nine bytes free.
  std::array<unsigned char, 128> tail{};
  const std::size_t left = bytes.size() - whole;
  std::copy(data + whole, data + bytes.size(), tail.begin());
  tail[left] = 0x80;
  const std::size_t end = left < 56 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[end - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  add_blocks(state, tail.data(), end / 64, by_processor);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint32_t word : state)
    for (int shift = 28; shift >= 0; shift -= 4) hex += kDigits[word >> shift & 0xf];
  return hex;
}

std::string file_sha256(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  std::string bytes;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return {};
  // Every page of a tournament shows the same files' sums, the live ones and the final one:
  // a file whose bytes are the ones hashed last time has that sum again, with no hashing.
  struct Hashed {
    std::string bytes;
    std::string sum;
  };
  static std::unordered_map<std::string, Hashed> hashed;
  Hashed& last = hashed[path];
  if (last.sum.empty() || last.bytes != bytes) {
    last.sum = sha256_hex(bytes);
    last.bytes = std::move(bytes);
  }
  return last.sum;
}
