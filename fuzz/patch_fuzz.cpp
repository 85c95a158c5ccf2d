// Feeds any bytes, as patch.dat, to the patcher over an engine image of the accepted length.
// Whatever the list holds, the image keeps its length and only bytes the list names change.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/prepare.h"
#include "fuzz_support.h"

namespace {

/// An engine image in which every byte differs from its neighbours.
std::vector<uint8_t> engine_image() {
  std::vector<uint8_t> image(static_cast<size_t>(kEngineLength));
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  return image;
}

/// Bytes in which two images of one length differ. Left out of the coverage feedback: it
/// only checks, and its sixty thousand comparisons would slow every run.
__attribute__((no_sanitize("coverage"))) size_t changed_bytes(const std::vector<uint8_t>& a,
                                                              const std::vector<uint8_t>& b) {
  size_t changed = 0;
  for (size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
  return changed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> original = engine_image();
  std::vector<uint8_t> image = original;
  std::FILE* patch = open_bytes(data, size);
  apply_patch(image, patch);
  std::fclose(patch);

  FUZZ_CHECK(image.size() == original.size());
  // Each changed byte needs a value in the list, and a value takes at least one digit and one
  // separator, so the changes are bounded by the list's length.
  FUZZ_CHECK(changed_bytes(image, original) <= size / 2 + 1);
  return 0;
}
