#include "engine/prepare.h"

#include <cstdio>
#include <string_view>

#include "platform/exit.h"
#include "platform/files.h"

// patch.dat: the first offset alone on the first line (read as at most 9 characters, line end
// included), then white-space-separated pairs: the byte value for the pending offset and the
// next offset. Offsets rise strictly; one not above the last patched, or past the engine,
// ends the patching. The list ends after its last value.

namespace {

// Later offsets are unsigned 16-bit numbers.
constexpr uint32_t kOffsetLimit = 0xFFFF;

// A number of the list as far as it matters: its sign, its low 8 bits and its size up to
// just above the largest offset.
struct Number {
  bool negative = false;
  uint8_t low = 0;      // the magnitude's low 8 bits
  uint32_t capped = 0;  // the magnitude, or kOffsetLimit + 1 when larger
};

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first offset: the first line's text converted like atol; false when the file is empty.
bool read_first_offset(std::FILE* patch, int32_t& offset) {
  char line[10];
  if (!std::fgets(line, sizeof line, patch)) return false;
  const char* p = line;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  offset = static_cast<int32_t>(negative ? 0u - value : value);
  return true;
}

// The next signed number of the list; false when none can be read.
bool read_number(std::FILE* patch, Number& number) {
  int c = std::getc(patch);
  while (is_space(c)) c = std::getc(patch);
  number = Number{};
  if (c == '+' || c == '-') {
    number.negative = c == '-';
    c = std::getc(patch);
  }
  if (c < '0' || c > '9') return false;
  for (; c >= '0' && c <= '9'; c = std::getc(patch)) {
    const unsigned digit = static_cast<unsigned>(c - '0');
    number.low = static_cast<uint8_t>(number.low * 10u + digit);
    number.capped = number.capped * 10u + digit;
    if (number.capped > kOffsetLimit) number.capped = kOffsetLimit + 1;
  }
  if (c != EOF) std::ungetc(c, patch);
  return true;
}

}  // namespace

void apply_patch(std::vector<uint8_t>& image, std::FILE* patch) {
  int32_t first = 0;
  if (!read_first_offset(patch, first)) return;  // empty list: an exact copy
  const int64_t length = static_cast<int64_t>(image.size());
  int64_t pending = first;
  int64_t last = -1;  // the first offset need only lie within the engine
  while (pending > last && pending < length) {
    Number value;
    if (!read_number(patch, value)) return;  // no value: the byte stays as it is
    image[static_cast<std::size_t>(pending)] =
        value.negative ? static_cast<uint8_t>(0u - value.low) : value.low;
    last = pending;
    Number offset;
    if (!read_number(patch, offset)) return;  // the list ended after a value
    // A negative offset or one above 65535 is never reached.
    if (offset.negative || offset.capped > kOffsetLimit) return;
    pending = offset.capped;
  }
}

// The copy failed half-way: no partial c.exe may be left to run.
[[noreturn]] static void stop_on_write_error(std::FILE* engine, std::FILE* copy, std::FILE* patch) {
  std::fputs("Errore in scrittura!\n", stdout);
  if (engine) std::fclose(engine);
  if (copy) std::fclose(copy);
  std::fclose(patch);
  std::remove(kEngineCopy);
  throw ProcessExit{255};
}

EngineKind engine_kind_of(const std::vector<uint8_t>& image) {
  if (image.size() >= 2 && image[0] == 'M' && image[1] == 'Z') return EngineKind::Dos;
  static const std::string_view kRunNumber = "VORLANE_RUN";
  const std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
  if (text.starts_with("#!") && text.find(kRunNumber) != std::string_view::npos)
    return EngineKind::SeedPerRun;
  return EngineKind::Native;
}

EngineKind prepare_engine() {
  std::FILE* engine = std::fopen("crobots.exe", "rb");
  if (!engine) {
    std::fputs("Il file CROBOTS.EXE deve essere nella directory corrente!\n", stdout);
    throw ProcessExit{255};
  }
  long length = 0;
  if (!file_length(engine, length) || length != kEngineLength) {
    std::fputs("Il file CROBOTS.EXE non e' quello originale\n", stdout);
    std::fputs(kNativeEngineHint, stdout);
    std::fclose(engine);
    throw ProcessExit{255};
  }
  std::FILE* copy = create_executable(kEngineCopy);
  if (!copy) {
    std::fputs("Errore in scrittura!\n", stdout);
    std::fclose(engine);
    throw ProcessExit{255};
  }
  // A folder opens for reading here but holds no patch list: refused as a missing one.
  std::FILE* patch = is_directory("patch.dat") ? nullptr : std::fopen("patch.dat", "rb");
  if (!patch) {
    std::fputs("Il file PATCH.DAT deve essere nella directory corrente!\n", stdout);
    std::fclose(engine);
    std::fclose(copy);
    throw ProcessExit{255};
  }

  // The whole engine is read and written at once: this runs at every start.
  std::vector<uint8_t> image(static_cast<std::size_t>(kEngineLength));
  if (std::fread(image.data(), 1, image.size(), engine) != image.size())
    stop_on_write_error(engine, copy, patch);
  const EngineKind kind = engine_kind_of(image);
  apply_patch(image, patch);
  if (std::fwrite(image.data(), 1, image.size(), copy) != image.size())
    stop_on_write_error(engine, copy, patch);

  std::fclose(engine);
  if (std::fclose(copy) != 0) stop_on_write_error(nullptr, nullptr, patch);
  std::fclose(patch);
  return kind;
}
