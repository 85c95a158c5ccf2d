#include "engine/dosbox_engine_runner.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/dos_names.h"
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
// given as its one decimal argument, at the tick that second begins in. DOSBox 0.74 has no
// TIME command, and the engine seeds its random numbers from the clock.
//   mov si,81h / xor bx,bx               ; the command tail; bx = the second
//   next: lodsb / cmp al,0Dh / je done
//         sub al,'0' / cmp al,9 / ja next ; anything but a digit is skipped
//         cbw / xchg bx,ax / mov cx,10 / mul cx / add bx,ax / jmp next
//   done: mov cx,2020 / mov dx,0101h / mov ah,2Bh / int 21h          ; the date
//         mov ax,13532 / mul bx / add ax,0FFFFh / adc dx,0 / mov cx,dx
//         mov ax,18 / mul bx / add ax,cx / adc dx,0                  ; 18.2065 ticks a second
//         mov cx,dx / mov dx,ax / mov ah,1 / int 1Ah                 ; the tick count
//         mov ax,4C00h / int 21h
constexpr std::array<unsigned char, 73> kClockProgram = {
    0xbe, 0x81, 0x00, 0x31, 0xdb, 0xac, 0x3c, 0x0d, 0x74, 0x11, 0x2c, 0x30, 0x3c, 0x09, 0x77,
    0xf5, 0x98, 0x93, 0xb9, 0x0a, 0x00, 0xf7, 0xe1, 0x01, 0xc3, 0xeb, 0xea, 0xb9, 0xe4, 0x07,
    0xba, 0x01, 0x01, 0xb4, 0x2b, 0xcd, 0x21, 0xb8, 0xdc, 0x34, 0xf7, 0xe3, 0x83, 0xc0, 0xff,
    0x83, 0xd2, 0x00, 0x89, 0xd1, 0xb8, 0x12, 0x00, 0xf7, 0xe3, 0x01, 0xc8, 0x83, 0xd2, 0x00,
    0x89, 0xd1, 0x89, 0xc2, 0xb4, 0x01, 0xcd, 0x1a, 0xb8, 0x00, 0x4c, 0xcd, 0x21};

constexpr char kConfigurationName[] = "dosbox.conf";
constexpr char kClockName[] = "CLOCK.COM";

// The same base-free second as the launcher's: (seed x 40503 + run) mod 65536.
constexpr uint64_t kSeedFactor = 40503;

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
  return static_cast<uint32_t>((seed % 65536 * kSeedFactor + run % 65536) % 65536);
}

std::vector<std::string> dosbox_arguments(const std::string& private_folder,
                                          const std::vector<std::string>& engine_args,
                                          const std::string& capture, uint32_t clock_second) {
  // DOSBox 0.74 drops every -c after the eleventh, the closing exit with it: seven at most here.
  const std::size_t slash = capture.rfind('/');
  std::string output = capture;
  std::vector<std::string> args = {"dosbox", "-conf", private_folder + "/" + kConfigurationName,
                                   "-c", "mount c ."};
  if (slash != std::string::npos) {
    args.insert(args.end(), {"-c", mount('d', capture.substr(0, slash))});
    output = "d:\\" + capture.substr(slash + 1);
  }
  std::string command = "c.exe";
  for (std::size_t i = 1; i < engine_args.size(); ++i) {
    command += ' ';
    command += dos_path(engine_args[i]);
  }
  command += " < NUL > ";
  command += output;
  args.insert(args.end(),
              {"-c", mount('e', private_folder), "-c", "c:", "-c",
               "e:\\clock.com " + std::to_string(clock_second), "-c", command, "-c", "exit"});
  return args;
}

DosboxEngineRunner::DosboxEngineRunner(Tournament& t, const std::string& dosbox)
    : folder_(make_private_folder("vorlane-dosbox", folder_error_)), local_(dosbox, true) {
  int error = folder_error_;
  bool made = !folder_.empty() && folder_.find('"') == std::string::npos;
  if (made) {
    made = write_whole(folder_ + "/" + kConfigurationName, kConfiguration,
                       sizeof kConfiguration - 1) &&
           write_whole(folder_ + "/" + kClockName, kClockProgram.data(), kClockProgram.size());
    if (!made) error = errno;
  } else if (error == 0) {
    error = EINVAL;  // a folder DOSBox's mount cannot name
  }
  if (!made) {
    if (!folder_.empty()) remove_private_folder(folder_);
    std::printf(tr("Impossibile preparare la cartella di lavoro di DOSBox: %s\n"),
                std::strerror(error));
    abort_tournament(t);
  }
}

DosboxEngineRunner::~DosboxEngineRunner() {
  local_.stop_all();
  remove_private_folder(folder_);
}

int DosboxEngineRunner::start(const EngineRun& run, const std::string& capture, RunHandle& handle) {
  const std::size_t slash = capture.rfind('/');
  if (!is_dos_name(slash == std::string::npos ? capture : capture.substr(slash + 1))) return EINVAL;
  // A DOSBox that fails before DOS opens the capture must leave none of an earlier run.
  if (std::remove(capture.c_str()) != 0 && errno != ENOENT) return errno;
  EngineRun dosbox;
  const uint32_t second = dos_clock_second(environment_number(run.environment, "VORLANE_SEED"),
                                           environment_number(run.environment, "VORLANE_RUN"));
  dosbox.args = dosbox_arguments(folder_, run.args, capture, second);
  dosbox.environment = run.environment;
  // No window or sound device is looked for, and DOSBox's home, where it may write a
  // configuration of its own, is the private folder rather than the user's.
  dosbox.environment.insert(dosbox.environment.end(),
                            {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + folder_});
  const std::string base = slash == std::string::npos ? capture : capture.substr(slash + 1);
  return local_.start(dosbox, folder_ + "/dosbox-" + base + ".txt", handle);
}

RunHandle DosboxEngineRunner::wait_any(uint64_t deadline_ms) {
  return local_.wait_any(deadline_ms);
}

void DosboxEngineRunner::stop_all() { local_.stop_all(); }

int DosboxEngineRunner::take_capture(RunHandle handle) {
  // DOSBox's own output, kept open by the local runner, is not the capture.
  close_descriptor(local_.take_capture(handle));
  return -1;
}

ProgramEnding DosboxEngineRunner::ending(RunHandle handle) { return local_.ending(handle); }
