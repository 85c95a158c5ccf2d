#include "engine/dosbox_engine_runner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/dos_names.h"
#include "platform/clock.h"
#include "platform/error_reason.h"
#include "platform/files.h"
#include "platform/translation.h"
#include "record/fatal_stop.h"

namespace {

// DOSBox as it runs every engine run: no window, no sound, no devices the engine does not use,
// and a fixed speed: the DOS clock, and so the engine's seed, then moves with the instructions
// run, never with the machine's load. A screen drawn once in ten frames costs a fifth less.
constexpr char kConfiguration[] =
    "[sdl]\n"
    "output=surface\n"
    "priority=normal,normal\n"
    "[render]\n"
    "frameskip=10\n"
    "[cpu]\n"
    "core=dynamic\n"
    "cycles=fixed 800000\n"
    "[mixer]\n"
    "nosound=true\n"
    "[midi]\n"
    "mpu401=none\n"
    "mididevice=none\n"
    "[sblaster]\n"
    "sbtype=none\n"
    "[gus]\n"
    "gus=false\n"
    "[speaker]\n"
    "pcspeaker=false\n"
    "tandy=off\n"
    "disney=false\n"
    "[joystick]\n"
    "joysticktype=none\n"
    "[serial]\n"
    "serial1=disabled\n"
    "serial2=disabled\n"
    "[dos]\n"
    "keyboardlayout=none\n";

// CLOCK.COM, ours: sets the DOS date to 2020-01-01 and the clock to the second of the day
// given as its one decimal argument, at the tick that second begins in, and does so just as a
// tick begins. DOSBox 0.74 has no TIME command, and the engine seeds its random numbers from
// the clock to the tick: where the timer stands within its tick carries over from one run to
// the next in one DOSBox, and a clock set at a tick's start plays the same matches in any run
// of a batch as in a DOSBox of its own. The wait halts until the timer's interrupt: a loop
// of clock reads alone makes DOSBox take about half a second of the host's time.
//   mov si,81h / xor bx,bx               ; the command tail; bx = the second
//   next: lodsb / cmp al,0Dh / je done
//         sub al,'0' / cmp al,9 / ja next ; anything but a digit is skipped
//         cbw / xchg bx,ax / mov cx,10 / mul cx / add bx,ax / jmp next
//   done: mov cx,2020 / mov dx,0101h / mov ah,2Bh / int 21h          ; the date
//         mov ax,13532 / mul bx / add ax,0FFFFh / adc dx,0 / mov cx,dx
//         mov ax,18 / mul bx / add ax,cx / adc dx,0                  ; 18.2065 ticks a second
//         mov cx,dx / mov dx,ax / mov si,cx / mov di,dx              ; the tick count, kept
//         xor ah,ah / int 1Ah / mov bx,dx                            ; the tick now
//   tick: sti / hlt / xor ah,ah / int 1Ah / cmp dx,bx / je tick      ; until the next begins
//         mov cx,si / mov dx,di / mov ah,1 / int 1Ah                 ; the tick count set
//         mov ax,4C00h / int 21h
constexpr std::array<unsigned char, 97> kClockProgram = {
    0xbe, 0x81, 0x00, 0x31, 0xdb, 0xac, 0x3c, 0x0d, 0x74, 0x11, 0x2c, 0x30, 0x3c, 0x09,
    0x77, 0xf5, 0x98, 0x93, 0xb9, 0x0a, 0x00, 0xf7, 0xe1, 0x01, 0xc3, 0xeb, 0xea, 0xb9,
    0xe4, 0x07, 0xba, 0x01, 0x01, 0xb4, 0x2b, 0xcd, 0x21, 0xb8, 0xdc, 0x34, 0xf7, 0xe3,
    0x83, 0xc0, 0xff, 0x83, 0xd2, 0x00, 0x89, 0xd1, 0xb8, 0x12, 0x00, 0xf7, 0xe3, 0x01,
    0xc8, 0x83, 0xd2, 0x00, 0x89, 0xd1, 0x89, 0xc2, 0x89, 0xce, 0x89, 0xd7, 0x30, 0xe4,
    0xcd, 0x1a, 0x89, 0xd3, 0xfb, 0xf4, 0x30, 0xe4, 0xcd, 0x1a, 0x39, 0xda, 0x74, 0xf6,
    0x89, 0xf1, 0x89, 0xfa, 0xb4, 0x01, 0xcd, 0x1a, 0xb8, 0x00, 0x4c, 0xcd, 0x21};

constexpr char kConfigurationName[] = "dosbox.conf";
constexpr char kClockName[] = "CLOCK.COM";

// A batch runs for about this long at most, once its runs' time is known: long enough that
// DOSBox's own start and exit weigh little, short enough that the runs at once keep every
// DOSBox busy to the tournament's end.
constexpr uint64_t kBatchMs = 8000;
// Most runs in one batch, and in one before any has been timed.
constexpr int kMostBatchRuns = kMostDosBatchRuns;
constexpr std::size_t kFirstBatchRuns = 4;
// How often the ends of the runs inside a batch are looked for.
constexpr uint64_t kRunEndPollMs = 20;

bool write_whole(const std::string& path, const void* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// The number after NAME= among environment's entries; 0 when it has none.
uint64_t environment_number(const std::vector<std::string>& environment, const char* name) {
  const std::size_t length = std::strlen(name);
  for (const std::string& entry : environment)
    if (entry.size() > length && entry.compare(0, length, name) == 0 && entry[length] == '=') {
      uint64_t value = 0;
      for (std::size_t i = length + 1; i < entry.size() && entry[i] >= '0' && entry[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint64_t>(entry[i] - '0');
      return value;
    }
  return 0;
}

// The last lines of what a DOSBox wrote, from the end of its output file: a failed one's own
// words on what went wrong (an SDL error and the like).
std::vector<std::string> last_lines_of(const std::string& path) {
  constexpr long kTailBytes = 2048;
  constexpr std::size_t kMostLines = 6;
  std::vector<std::string> lines;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return lines;
  long length = 0;
  if (file_length(file, length) && length > kTailBytes)
    std::fseek(file, length - kTailBytes, SEEK_SET);
  char block[kTailBytes];
  const std::string text(block, std::fread(block, 1, sizeof block, file));
  std::fclose(file);
  std::size_t from = 0;
  for (std::size_t end; from < text.size(); from = end + 1) {
    end = std::min(text.find('\n', from), text.size());
    std::string line = text.substr(from, end - from);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
  }
  if (lines.size() > kMostLines) lines.erase(lines.begin(), lines.end() - kMostLines);
  return lines;
}

// A host path as the mount command takes it, quoted (it may hold blanks).
std::string mount(char drive, const std::string& path) {
  return std::string("mount ") + drive + " \"" + path + "\"";
}

}  // namespace

bool is_dos_program(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char magic[2] = {};
  const bool read = std::fread(magic, 1, 2, file) == 2;
  std::fclose(file);
  return read && ((magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'Z' && magic[1] == 'M'));
}

uint32_t dos_clock_second(uint64_t seed, uint64_t run) {
  return static_cast<uint32_t>((seed % 65536 * kRunSeedFactor + run % 65536) % 65536);
}

std::string dos_run_lines(const std::vector<std::string>& engine_args, const std::string& output,
                          uint32_t clock_second) {
  std::string lines = "e:\\clock.com " + std::to_string(clock_second) + "\r\nc.exe";
  for (std::size_t i = 1; i < engine_args.size(); ++i) {
    lines += ' ';
    lines += dos_path(engine_args[i]);
  }
  return lines + " < NUL > " + output + "\r\n";
}

std::vector<std::string> dosbox_arguments(const std::string& private_folder,
                                          const std::string& run_folder, const std::string& batch) {
  // DOSBox 0.74 drops every -c after one that runs a batch file: the batch ends with exit.
  std::vector<std::string> args = {"dosbox", "-conf", private_folder + "/" + kConfigurationName,
                                   "-c", "mount c ."};
  if (!run_folder.empty()) args.insert(args.end(), {"-c", mount('d', run_folder)});
  args.insert(args.end(), {"-c", mount('e', private_folder), "-c", "e:\\" + batch});
  return args;
}

std::string make_dosbox_folder(int& error) {
  error = 0;
  std::string folder = make_private_folder("vorlane-dosbox", error);
  if (folder.empty()) return folder;
  if (folder.find('"') != std::string::npos) {
    error = EINVAL;  // a folder DOSBox's mount cannot name
  } else if (!write_whole(folder + "/" + kConfigurationName, kConfiguration,
                          sizeof kConfiguration - 1) ||
             !write_whole(folder + "/" + kClockName, kClockProgram.data(), kClockProgram.size())) {
    error = errno;
  } else {
    return folder;
  }
  remove_private_folder(folder);
  return "";
}

bool dos_run(const EngineRun& run, const std::string& capture, DosRun& dos) {
  const std::size_t slash = capture.rfind('/');
  const std::string name = slash == std::string::npos ? capture : capture.substr(slash + 1);
  if (!is_dos_name(name)) return false;
  const uint32_t second = dos_clock_second(environment_number(run.environment, "VORLANE_SEED"),
                                           environment_number(run.environment, "VORLANE_RUN"));
  dos.folder = slash == std::string::npos ? "" : capture.substr(0, slash);
  dos.lines = dos_run_lines(run.args, dos.folder.empty() ? name : "d:\\" + name, second);
  return true;
}

bool prepare_dosbox_batch(const std::string& private_folder, const std::string& run_folder,
                          const std::string& batch, const std::string& body, EngineRun& dosbox) {
  const std::string text = "@echo off\r\nc:\r\n" + body + "exit\r\n";
  if (!write_whole(private_folder + "/" + batch, text.data(), text.size())) return false;
  dosbox.args = dosbox_arguments(private_folder, run_folder, batch);
  // No window or sound device is looked for, and DOSBox's home, where it may write a
  // configuration of its own, is the private folder rather than the user's.
  dosbox.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + private_folder};
  return true;
}

DosboxEngineRunner::DosboxEngineRunner(int slots, const std::string& dosbox)
    : folder_(make_dosbox_folder(folder_error_)),
      local_(dosbox, true),
      batches_(static_cast<std::size_t>(std::max(slots, 1))) {}

DosboxEngineRunner::DosboxEngineRunner(Tournament& t, const std::string& dosbox)
    : DosboxEngineRunner(t.parallel_runs, dosbox) {
  if (folder_.empty()) {
    std::printf(tr("Impossibile preparare la cartella di lavoro di DOSBox: %s\n"),
                error_reason(folder_error_).c_str());
    abort_tournament(t);
  }
}

DosboxEngineRunner::~DosboxEngineRunner() {
  local_.stop_all();
  remove_private_folder(folder_);
}

int DosboxEngineRunner::runs_at_once(int slots) const { return slots * kMostBatchRuns; }

int DosboxEngineRunner::start(const EngineRun& run, const std::string& capture, RunHandle& handle) {
  Run held;
  if (!dos_run(run, capture, held.dos)) return EINVAL;
  // A DOSBox that fails before DOS opens the capture must leave none of an earlier run.
  if (std::remove(capture.c_str()) != 0 && errno != ENOENT) return errno;
  handle = ++last_handle_;
  runs_.emplace(handle, std::move(held));
  waiting_.push_back(handle);
  return 0;
}

uint64_t DosboxEngineRunner::began_ms(RunHandle handle) {
  const auto run = runs_.find(handle);
  return run == runs_.end() ? 0 : run->second.began;
}

std::size_t DosboxEngineRunner::full_batch_size() const {
  // Until a batch has been timed, a few runs: a few seconds even of long runs.
  const std::size_t size =
      run_ms_ == 0 ? kFirstBatchRuns : static_cast<std::size_t>(kBatchMs / run_ms_);
  return std::clamp<std::size_t>(size, 1, kMostBatchRuns);
}

std::size_t DosboxEngineRunner::batch_size() const {
  std::size_t size = full_batch_size();
  // Toward the end, the runs left are shared among the DOSBoxes rather than left to a few.
  std::size_t left = waiting_.size();
  for (const Batch& batch : batches_)
    if (batch.dosbox != kNoRunEnded) left += batch.runs.size() - batch.ended;
  size = std::min(size, (left + batches_.size() - 1) / batches_.size());
  return std::clamp<std::size_t>(size, 1, kMostBatchRuns);
}

// The file a run other than the last of its batch leaves in the private folder when it ends.
static std::string end_mark(std::size_t slot, std::size_t run) {
  return std::to_string(slot) + "_" + std::to_string(run) + ".END";
}

// What the DOSBox of a slot writes itself, standard output and error.
static std::string dosbox_output_name(std::size_t slot) {
  return "dosbox-" + std::to_string(slot) + ".txt";
}

static std::string batch_name(std::size_t slot) {
  std::string name = std::to_string(slot);
  return name.insert(0, 1, 'B') + ".BAT";
}

void DosboxEngineRunner::launch(std::size_t slot) {
  Batch& batch = batches_[slot];
  const std::size_t size = batch_size();
  const std::string folder = runs_.at(waiting_.front()).dos.folder;  // one D: a DOSBox
  batch.runs.clear();
  batch.ended = 0;
  std::string body;
  while (!waiting_.empty() && batch.runs.size() < size &&
         runs_.at(waiting_.front()).dos.folder == folder) {
    const RunHandle handle = waiting_.front();
    waiting_.pop_front();
    body += runs_.at(handle).dos.lines;
    const std::string mark = end_mark(slot, batch.runs.size());
    // A mark of an earlier DOSBox in this place would end the run at once.
    std::remove((folder_ + "/" + mark).c_str());
    body += "echo x > e:\\" + mark + "\r\n";
    batch.runs.push_back(handle);
  }
  EngineRun dosbox;
  const uint64_t now = monotonic_ms();
  RunHandle started = kNoRunEnded;
  const int error = prepare_dosbox_batch(folder_, folder, batch_name(slot), body, dosbox)
                        ? local_.start(dosbox, folder_ + "/" + dosbox_output_name(slot), started)
                        : errno;
  if (error != 0) {
    // As a DOSBox that died at once: its runs end unfinished, with no capture.
    while (batch.ended < batch.runs.size()) end_next_run(slot, {false, 127}, now);
    return;
  }
  batch.dosbox = started;
  batch.timed_from_ms = now;
  runs_.at(batch.runs.front()).began = now;
}

void DosboxEngineRunner::launch_waiting() {
  for (std::size_t slot = 0; slot < batches_.size() && !waiting_.empty(); ++slot)
    if (batches_[slot].dosbox == kNoRunEnded) launch(slot);
}

void DosboxEngineRunner::end_next_run(std::size_t slot, ProgramEnding ending, uint64_t now) {
  Batch& batch = batches_[slot];
  const RunHandle handle = batch.runs[batch.ended++];
  runs_.at(handle).ending = ending;
  ended_.push_back(handle);
  if (batch.ended < batch.runs.size()) runs_.at(batch.runs[batch.ended]).began = now;
  if (batch.ended == 1 && batch.runs.size() > 1) batch.timed_from_ms = now;
}

void DosboxEngineRunner::end_batch(RunHandle dosbox) {
  const auto slot = static_cast<std::size_t>(
      std::find_if(batches_.begin(), batches_.end(),
                   [dosbox](const Batch& b) { return b.dosbox == dosbox; }) -
      batches_.begin());
  if (slot == batches_.size()) return;  // none of ours
  Batch& batch = batches_[slot];
  close_descriptor(local_.take_capture(dosbox));
  const ProgramEnding ending = local_.ending(dosbox);
  const uint64_t now = monotonic_ms();
  // A run's time, from the second run on: the first also holds DOSBox's start.
  if (!ending.signalled && ending.code == 0 && batch.ended + 1 == batch.runs.size())
    run_ms_ = std::max<uint64_t>(
        1, (now - batch.timed_from_ms) / (batch.runs.size() > 1 ? batch.runs.size() - 1 : 1));
  RunnerFailure failure;
  if (ending.signalled || ending.code != 0)
    failure = {true, last_lines_of(folder_ + "/" + dosbox_output_name(slot))};
  while (batch.ended < batch.runs.size()) {
    runs_.at(batch.runs[batch.ended]).failure = failure;
    end_next_run(slot, ending, now);
  }
  batch.dosbox = kNoRunEnded;
}

void DosboxEngineRunner::note_finished_runs() {
  const uint64_t now = monotonic_ms();
  for (std::size_t slot = 0; slot < batches_.size(); ++slot) {
    Batch& batch = batches_[slot];
    // The last run of a batch ends with its DOSBox.
    while (batch.dosbox != kNoRunEnded && batch.ended + 1 < batch.runs.size()) {
      const std::string mark = folder_ + "/" + end_mark(slot, batch.ended);
      if (!is_regular_file(mark)) break;
      std::remove(mark.c_str());
      end_next_run(slot, {}, now);
    }
  }
}

RunHandle DosboxEngineRunner::wait_any(uint64_t deadline_ms) {
  for (;;) {
    launch_waiting();
    note_finished_runs();
    if (!ended_.empty()) {
      const RunHandle ended = ended_.front();
      ended_.pop_front();
      return ended;
    }
    const uint64_t now = monotonic_ms();
    if (now >= deadline_ms) return kNoRunEnded;
    // Only the ends of runs that are not the last of their batch are looked for.
    uint64_t wake = deadline_ms;
    for (const Batch& batch : batches_)
      if (batch.dosbox != kNoRunEnded && batch.ended + 1 < batch.runs.size())
        wake = std::min(wake, now + kRunEndPollMs);
    const RunHandle dosbox = local_.wait_any(wake);
    if (dosbox != kNoRunEnded) end_batch(dosbox);
  }
}

void DosboxEngineRunner::stop_all() {
  local_.stop_all();
  for (Batch& batch : batches_) batch.dosbox = kNoRunEnded;
  waiting_.clear();
  ended_.clear();
  runs_.clear();
}

int DosboxEngineRunner::take_capture(RunHandle) { return -1; }

RunnerFailure DosboxEngineRunner::failure(RunHandle handle) {
  const auto run = runs_.find(handle);
  return run == runs_.end() ? RunnerFailure{} : std::move(run->second.failure);
}

ProgramEnding DosboxEngineRunner::ending(RunHandle handle) {
  const auto run = runs_.find(handle);
  if (run == runs_.end()) return {};
  const ProgramEnding ending = run->second.ending;
  runs_.erase(run);
  return ending;
}
