#include "engine/prepare.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/error_reason.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/translation.h"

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

// The line after a message of the files of the engine: which file, and why, when the system
// said why.
static void print_reason(const char* file, int error) {
  if (error != 0) std::printf("%s: %s\n", file, error_reason(error).c_str());
}

// The copy failed half-way: no partial c.exe may be left to run. message: what failed, of
// file, for error.
[[noreturn]] static void stop_on_copy_error(const char* message, const char* file, int error,
                                            std::FILE* engine, std::FILE* copy, std::FILE* patch) {
  std::fputs(tr(message), stdout);
  print_reason(file, error);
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

namespace {

// The program an exec line of a launcher names: one word, in single quotes ('\'' a quote
// inside, as vorlane-make-launcher writes it) or bare.
std::string exec_program(std::string_view line) {
  std::string program;
  std::size_t i = 0;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
    if (line[i] == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return {};
      program.append(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (line[i] == '\\' && i + 1 < line.size()) {
      program += line[i + 1];
      i += 2;
    } else {
      program += line[i++];
    }
  }
  return program;
}

NativeBuild build_of_text(std::string_view text) {
  // Texts of each build's own, not of the other's.
  if (text.find("Interactive mode, show code output") != std::string_view::npos)
    return NativeBuild::Maintained;
  if (text.find("Press <enter> to continue......") != std::string_view::npos)
    return NativeBuild::Older;
  return NativeBuild::Unknown;
}

}  // namespace

NativeBuild native_build_of(const std::vector<uint8_t>& image) {
  const std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
  if (!text.starts_with("#!")) return build_of_text(text);
  std::string program;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.starts_with("exec ")) program = exec_program(line.substr(5));
    at = end + 1;
  }
  if (program.empty()) return NativeBuild::Unknown;
  std::FILE* file = std::fopen(program.c_str(), "rb");
  if (!file) return NativeBuild::Unknown;
  std::string bytes;
  char buffer[65536];
  // An engine is well under this; a larger file is none of the known builds.
  constexpr std::size_t kMostBytes = 16u << 20;
  for (std::size_t got;
       bytes.size() < kMostBytes && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.append(buffer, got);
  std::fclose(file);
  return build_of_text(bytes);
}

NativeBuild native_build_of_engine() {
  std::FILE* engine = std::fopen("crobots.exe", "rb");
  if (!engine) return NativeBuild::Unknown;
  std::vector<uint8_t> image(static_cast<std::size_t>(kEngineLength));
  image.resize(std::fread(image.data(), 1, image.size(), engine));
  std::fclose(engine);
  return native_build_of(image);
}

EngineKind prepare_engine() {
  // Read through streams that keep the system's reason of a failed read.
  std::FILE* engine = open_stream("crobots.exe", "rb");
  if (!engine) {
    const int error = errno;
    std::fputs(tr("Il file CROBOTS.EXE deve essere nella directory corrente!\n"), stdout);
    if (error != ENOENT) print_reason("CROBOTS.EXE", error);
    throw ProcessExit{255};
  }
  long length = 0;
  if (!file_length(engine, length) || length != kEngineLength) {
    std::fputs(tr("Il file CROBOTS.EXE non e' quello originale\n"), stdout);
    std::fputs(tr(kNativeEngineHint), stdout);
    std::fclose(engine);
    throw ProcessExit{255};
  }
  std::FILE* copy = create_executable(kEngineCopy);
  if (!copy) {
    const int error = errno;
    std::fputs(tr("Errore in scrittura!\n"), stdout);
    print_reason("C.EXE", error);
    std::fclose(engine);
    throw ProcessExit{255};
  }
  // A folder opens for reading here but holds no patch list: refused as a missing one.
  std::FILE* patch = nullptr;
  if (is_directory("patch.dat"))
    errno = EISDIR;
  else
    patch = open_stream("patch.dat", "rb");
  if (!patch) {
    const int error = errno;
    std::fputs(tr("Il file PATCH.DAT deve essere nella directory corrente!\n"), stdout);
    if (error != ENOENT) print_reason("PATCH.DAT", error);
    std::fclose(engine);
    std::fclose(copy);
    throw ProcessExit{255};
  }

  // The whole engine is read and written at once: this runs at every start.
  std::vector<uint8_t> image(static_cast<std::size_t>(kEngineLength));
  if (std::fread(image.data(), 1, image.size(), engine) != image.size())
    stop_on_copy_error(tr_later("Errore in lettura!\n"), "CROBOTS.EXE", stream_error(engine),
                       engine, copy, patch);
  const EngineKind kind = engine_kind_of(image);
  apply_patch(image, patch);
  // A patch list cut short by a failed read would patch less than it says.
  if (const int error = stream_error(patch); error != 0)
    stop_on_copy_error(tr_later("Errore in lettura!\n"), "PATCH.DAT", error, engine, copy, patch);
  if (std::fwrite(image.data(), 1, image.size(), copy) != image.size())
    stop_on_copy_error(tr_later("Errore in scrittura!\n"), "C.EXE", errno, engine, copy, patch);

  std::fclose(engine);
  if (std::fclose(copy) != 0)
    stop_on_copy_error(tr_later("Errore in scrittura!\n"), "C.EXE", errno, nullptr, nullptr, patch);
  std::fclose(patch);
  return kind;
}
