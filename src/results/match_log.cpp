#include "results/match_log.h"

// The match log, written untranslated:
//   "Torneo gestito da <title> di Varnesko\n"   only in a log started by a new tournament
//   "Numero incontri=<matches>\n"               the same
//   the bytes of every run's capture L, in the order of the runs, nothing between them
// A resumed tournament appends its captures to the same file without a header, after cutting
// it back to the length its save file recorded: the runs after the save point, logged by the
// start that ended after it, are run and logged again.

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/error_reason.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/translation.h"
#include "record/fatal_stop.h"
#include "results/capture.h"

namespace {

/// Size of the blocks a capture is copied in, and of the log's stream buffer.
constexpr std::size_t kBlock = 64 * 1024;

/// The log stays open for the whole process, and there is only ever one.
char log_buffer[kBlock];
/// Its name, for the messages.
const char* log_name = "";

}  // namespace

/// A file's name as the messages write it, in capitals.
static std::string upper_case_name(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

/// Cuts the log back to the length the save recorded, so that the runs after the save point
/// are logged once; a log shorter than that lost runs of the save, and the resume is refused.
static void cut_back_to_save_point(Tournament& t, const ModeProfile& profile, std::FILE* log) {
  long length = 0;
  const bool known = file_length(log, length);
  std::fclose(log);
  if (t.resumed_log_length < 0) return;
  if (known && length < t.resumed_log_length) {
    const std::string name = upper_case_name(profile.log_file);
    std::printf(tr("Il file %s e' piu' corto di quanto registrato nel salvataggio (%ld byte invece "
                   "di %lld): "
                   "impossibile riprendere il torneo\n"),
                name.c_str(), length, t.resumed_log_length);
    abort_tournament(t);
  }
  if (!known ||
      (length > t.resumed_log_length && !truncate_file(profile.log_file, t.resumed_log_length))) {
    std::fputs(tr("Errore nella scrittura del log\n"), stdout);
    abort_tournament(t);
  }
}

void check_resumed_log(Tournament& t, const ModeProfile& profile) {
  if (std::FILE* log = std::fopen(profile.log_file, "rb")) {
    cut_back_to_save_point(t, profile, log);
    return;
  }
  // A log that is there but cannot be opened now is not missing: going on without it would
  // leave it without the runs to come.
  if (const int error = errno; error != ENOENT) {
    std::printf(tr("Il file %s non si puo' aprire (%s): impossibile riprendere il torneo\n"),
                upper_case_name(profile.log_file).c_str(), error_reason(error).c_str());
    abort_tournament(t);
  }
  clear_screen();
  std::fputs(tr(profile.missing_log_message), stdout);
  int key = read_key();
  if (key == 'S' || key == 's') {
    t.log_mode = LogMode::Off;
    clear_screen();
    return;
  }
  // The save file stays, so the user can put the log back and start again.
  std::remove(kEngineCopy);
  throw ProcessExit{255};
}

// A write to the log that failed: the tournament stops, with the system's reason when the log
// kept one.
[[noreturn]] static void stop_on_log_failure(Tournament& t, int error) {
  std::fputs(tr("Errore nella scrittura del log\n"), stdout);
  if (error != 0)
    std::printf("%s: %s\n", upper_case_name(log_name).c_str(), error_reason(error).c_str());
  abort_tournament(t);
}

[[noreturn]] static void stop_on_log_failure(Tournament& t) {
  stop_on_log_failure(t, t.log ? stream_error(t.log) : 0);
}

void open_match_log(Tournament& t, const ModeProfile& profile) {
  // Written through a stream of our own, which writes again what a signal or a descriptor that
  // does not wait has cut short.
  t.log = open_stream(profile.log_file, t.log_mode == LogMode::Append ? "ab" : "wb");
  if (!t.log) {
    const int error = errno;
    std::fputs(tr("Non riesco a creare il file di log.\n"), stdout);
    std::printf("%s: %s\n", upper_case_name(profile.log_file).c_str(), error_reason(error).c_str());
    t.log_mode = LogMode::Off;
    abort_tournament(t);
  }
  log_name = profile.log_file;
  std::setvbuf(t.log, log_buffer, _IOFBF, sizeof log_buffer);
  if (t.log_mode == LogMode::New) {
    // Counted in 64 bits: a huge tournament would wrap a 32-bit product.
    const long long matches =
        static_cast<long long>(t.encounter_count) * t.matches_per_encounter * t.repetitions;
    if (std::fprintf(t.log, "Torneo gestito da %s di Varnesko\n", t.title.c_str()) < 0 ||
        std::fprintf(t.log, "Numero incontri=%lld\n", matches) < 0 || std::fflush(t.log) != 0)
      stop_on_log_failure(t);
  }
}

void append_to_log(Tournament& t, const char* data, std::size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, t.log) != size) stop_on_log_failure(t);
  // The file on disk holds every run so far: for whoever reads it while the tournament runs.
  if (std::fflush(t.log) != 0) stop_on_log_failure(t);
}

void append_capture_to_log(Tournament& t, const std::string& capture) {
  std::FILE* file = std::fopen(capture.c_str(), "rb");
  if (!file) stop_on_unread_capture(t, capture, errno);
  static char block[kBlock];
  std::size_t got;
  bool written = true;
  while (written && (got = std::fread(block, 1, sizeof block, file)) > 0)
    written = std::fwrite(block, 1, got, t.log) == got;
  const int read_error = std::ferror(file) ? errno : 0;  // before the flush can change errno
  if (written) written = std::fflush(t.log) == 0;        // the file holds every run so far
  if (!written) {
    std::fclose(file);
    stop_on_log_failure(t);
  }
  if (std::ferror(file)) {
    std::fclose(file);
    stop_on_unread_capture(t, capture, read_error);
  }
  std::fclose(file);
}

bool flush_match_log(Tournament& t) { return !t.log || std::fflush(t.log) == 0; }

void close_match_log(Tournament& t) {
  if (!t.log) return;
  std::FILE* log = t.log;
  t.log = nullptr;
  // What the buffer still held is written now, and synced: the finish deletes the save, after
  // which a log that a power cut shortened could not be made whole again. A failure here
  // loses runs of the log.
  const bool synced = sync_file(log);
  const int error = stream_error(log);
  if (std::fclose(log) != 0 || !synced) stop_on_log_failure(t, error);
}

void run_counter_command(Tournament& t) {
  if (t.counter_command.empty()) return;
  // The counter reads the log: it must hold every run logged so far.
  if (!flush_match_log(t)) stop_on_log_failure(t);
  run_shell_command(t.counter_command);
}
