#include "tournament/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "engine/prepare.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/local_engine_runner.h"
#include "platform/signals.h"
#include "tournament/encounter_loop.h"
#include "tournament/title_screen.h"

/// More engine runs at once than this would only fight over the processors.
constexpr long kMaxParallelRuns = 256;

StartOptions read_switches(Tournament& t, int argc, const char* const* argv) {
  StartOptions options;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      options.command_file = arg;
      continue;
    }
    switch (std::tolower(static_cast<unsigned char>(arg[1]))) {
      case 'f':
        options.profile = &kFaceToFaceMode;
        break;
      case 'r': {
        // The three characters of "-r=" are skipped whatever they are.
        int skip = 0;
        while (skip < 3 && arg[skip]) ++skip;
        t.roster[0] = std::string(arg + skip) + ' ';
        t.switch_robot_given = true;
        break;
      }
      case 'm':
        t.switch_matches_given = true;
        t.switch_matches = static_cast<int16_t>(option_value(arg));
        break;
      case 'o':
        t.ordered = true;
        break;
      case 'x':
        t.repetitions = 0;
        break;
      case 't':
        t.log_mode = LogMode::New;
        break;
      case 'l':
        t.limit_first = static_cast<int16_t>(option_value(arg));
        break;
      case 'j': {
        // -j=N engine runs at once; -j alone one per processor.
        long width = std::strchr(arg, '=') ? option_value(arg)
                                           : static_cast<long>(std::thread::hardware_concurrency());
        t.parallel_runs = static_cast<int>(std::clamp(width, 1L, kMaxParallelRuns));
        break;
      }
      default:
        break;  // other letters are ignored
    }
  }
  return options;
}

/// Room for every four-robot encounter of 24 robots, and one byte more; it grows past that.
constexpr std::size_t kInitialScheduleBytes = 42505;

void start_up(Tournament& t, int argc, const char* const* argv) {
  try {
    t.schedule.assign(kInitialScheduleBytes, 0);
  } catch (const std::bad_alloc&) {
    std::printf("%s\nMemoria non allocata\n", t.title.c_str());
    throw ProcessExit{255};
  }
  install_signal_handlers();
  console_open();
  StartOptions options = read_switches(t, argc, argv);
  prepare_engine();
  show_title_screen(t, *options.profile);
  read_key();
  clear_screen();
  LocalEngineRunner runner;  // the engine runs on this machine
  run_tournament(t, *options.profile, options.command_file, runner);
}
