#include "tournament/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <thread>

#include "engine/dosbox_engine_runner.h"
#include "engine/local_engine_runner.h"
#include "engine/prepare.h"
#include "engine/worker_engine_runner.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/translation.h"
#include "record/fatal_stop.h"
#include "tournament/encounter_loop.h"
#include "tournament/own_files.h"
#include "tournament/title_screen.h"

namespace {

/// More engine runs at once than this would only fight over the processors: -j=N above it is
/// refused, -j alone held to it.
constexpr long kMaxParallelRuns = 256;

/// The text after the first '=' when it is decimal digits and nothing else, its value held at
/// UINT32_MAX at most; nothing when there is no '=' or the text is anything else.
std::optional<uint32_t> switch_number(const char* arg) {
  const char* p = std::strchr(arg, '=');
  // A switch that ends at its '=', such as "-s=", counts as having no number, so the caller
  // refuses it instead of taking it as 0.
  if (!p || !p[1]) return std::nullopt;
  uint64_t value = 0;
  for (++p; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    // Holding the value after every digit keeps the next step, at most UINT32_MAX * 10 + 9, far
    // inside 64 bits. A long number such as 99999999999 therefore ends at UINT32_MAX and fails the
    // callers' upper limits, where a wrapped one could land inside them.
    value = std::min<uint64_t>(value * 10u + static_cast<uint64_t>(*p - '0'), UINT32_MAX);
  }
  return static_cast<uint32_t>(value);
}

/// Notes the first refused switch: "Switch non valido: <arg> (<how to write it>)".
void refuse(StartOptions& options, const char* arg, const char* how) {
  if (options.refusal.empty())
    options.refusal = std::string(tr("Switch non valido: ")) + arg + " (" + how + ")\n";
}

/// The hint for a switch written with two dashes: the same with one, for VORLANE's letters.
std::string double_dash_hint(const char* arg) {
  if (arg[2] && std::strchr("fmoxtlrjsaewpn", std::tolower(static_cast<unsigned char>(arg[2]))))
    return std::string(tr("scrivere ")) + (arg + 1) +
           tr("; con due trattini solo --help e --version");
  return tr("con due trattini solo --help e --version");
}

}  // namespace

StartOptions read_switches(Tournament& t, int argc, const char* const* argv) {
  StartOptions options;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      options.command_file = arg;
      continue;
    }
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0) {
      if (options.request == StartRequest::Tournament)
        options.request = arg[2] == 'h' ? StartRequest::Help : StartRequest::Version;
      continue;
    }
    if (arg[1] == '-') {
      // A doubled dash is read as nothing else: --j=2 would otherwise run as if unwritten.
      refuse(options, arg, double_dash_hint(arg).c_str());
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
        if (!std::strchr(arg, '=')) {
          refuse(options, arg, tr("scrivere -m=n con n partite per incontro"));
          break;
        }
        t.switch_matches_given = true;
        t.switch_matches = static_cast<int16_t>(option_value(arg));
        break;
      case 'o':
        t.ordered = true;
        break;
      case 'x':
        t.repetitions = 0;
        break;
      case 'n':
        t.trial_runs = false;
        break;
      case 't':
        t.log_mode = LogMode::New;
        break;
      case 'l':
        if (!std::strchr(arg, '=')) {
          refuse(options, arg, tr("scrivere -l=n: solo gli incontri dei primi n robot"));
          break;
        }
        t.limit_first = static_cast<int16_t>(option_value(arg));
        break;
      case 'j': {
        // -j=N engine runs at once; -j alone one per processor; -j4 is a typo, not -j.
        if (arg[2] == '\0') {
          long processors = static_cast<long>(std::thread::hardware_concurrency());
          t.parallel_runs = static_cast<int>(std::clamp(processors, 1L, kMaxParallelRuns));
          break;
        }
        std::optional<uint32_t> width = switch_number(arg);
        if (!width || *width < 1 || *width > kMaxParallelRuns) {
          refuse(options, arg, tr("scrivere -j=n con n da 1 a 256"));
          break;
        }
        t.parallel_runs = static_cast<int>(*width);
        break;
      }
      case 's': {
        std::optional<uint32_t> seed = switch_number(arg);
        if (!seed || *seed > 65535) {
          refuse(options, arg, tr("scrivere -s=n con n da 0 a 65535"));
          break;
        }
        t.seed = static_cast<uint16_t>(*seed);
        t.seed_given = true;
        break;
      }
      case 'a': {
        std::optional<uint32_t> seconds = switch_number(arg);
        if (!seconds) {
          refuse(options, arg,
                 tr("scrivere -a=n con n secondi, 0 per nessun salvataggio automatico"));
          break;
        }
        t.autosave_seconds = static_cast<int>(std::min<uint32_t>(*seconds, INT32_MAX));
        break;
      }
      case 'p': {
        std::optional<uint32_t> seconds = switch_number(arg);
        if (!seconds || *seconds < 1) {
          refuse(options, arg, tr("scrivere -p=n con n secondi da 1 in su"));
          break;
        }
        options.worker_ready_seconds = static_cast<int>(std::min<uint32_t>(*seconds, INT32_MAX));
        break;
      }
      case 'e': {
        // -e=n seconds an engine run may take; -e=0 no limit, as -a=0 is no autosave.
        std::optional<uint32_t> seconds = switch_number(arg);
        if (!seconds) {
          refuse(options, arg,
                 tr("scrivere -e=n con n secondi per esecuzione del motore, 0: nessun limite"));
          break;
        }
        t.run_time_limit_seconds =
            *seconds == 0 ? -1 : static_cast<int>(std::min<uint32_t>(*seconds, INT32_MAX));
        break;
      }
      case 'w': {
        const char* equals = std::strchr(arg, '=');
        if (!equals || !equals[1]) {
          refuse(options, arg, tr("scrivere -w=comando"));
          break;
        }
        t.worker_command = equals + 1;
        break;
      }
      default:
        break;  // other letters are ignored
    }
  }
  return options;
}

std::string help_text() {
  // The usage screen keeps its own words; this page says what each switch and option does.
  return tr(
      "Uso: vorlane [switches] [file di comando]\n"
      "\n"
      "Il file di comando (rob.txt se non dato) contiene il numero dei robot, il numero di\n"
      "partite per incontro, i file dei robot (con il loro percorso) e, dopo l'ultimo, le\n"
      "opzioni, ciascuna all'inizio di una riga e senza spazi:\n"
      "\n"
      "L=n       : solo gli incontri con almeno uno dei primi n robot\n"
      "M=n       : la classifica ogni n incontri (100 se non data)\n"
      "X         : il motore avviato una volta per partita, col parametro -m1\n"
      "D=file    : la classifica nel file invece che sullo schermo\n"
      "T         : il log di ogni esecuzione del motore in torneo.log (f2f.log in Face2Face)\n"
      "O         : gli incontri nell'ordine in cui sono generati\n"
      "C=comando : un programma di analisi del log, avviato a ogni classifica (con T)\n"
      "\n"
      "Switches, con la priorita' sulle opzioni del file di comando:\n"
      "\n"
      "-f         : modalita' Face2Face, incontri di due robot\n"
      "-m=x       : x partite per incontro\n"
      "-o         : torneo ordinato, come O\n"
      "-x         : il motore avviato una volta per partita, come X\n"
      "-t         : crea il file di log, come T\n"
      "-l=x       : solo gli incontri con almeno uno dei primi x robot, come L=x\n"
      "\n"
      "Switches di VORLANE, mai salvati con il torneo:\n"
      "\n"
      "-r=robot   : robot aggiunto davanti ai robot del file di comando\n"
      "-j=n       : n esecuzioni del motore alla volta, da 1 a 256 (-j da solo: una per\n"
      "             processore)\n"
      "-s=n       : seme n (da 0 a 65535) del calendario di un nuovo torneo\n"
      "-a=n       : salvataggio automatico ogni n secondi (60 se non dato, 0: mai)\n"
      "-e=n       : n secondi al massimo per esecuzione del motore (60 se non dato, 600 per\n"
      "             il motore DOS; 0: nessun limite), poi il torneo si salva e si ferma\n"
      "-w=comando : il motore eseguito da lavoratori avviati con comando, tanti quante le\n"
      "             esecuzioni alla volta di -j (uno senza -j)\n"
      "-p=n       : con -w, n secondi concessi a ogni lavoratore per dirsi pronto (60 se non\n"
      "             dato)\n"
      "-n         : nessuna prova dei robot con il motore prima del primo incontro\n"
      "\n"
      "-h non e' uno switch: come ogni lettera sconosciuta, viene ignorato.\n"
      "--help mostra questa pagina, --version la versione; tutto il resto e' in vorlane(1).\n");
}

/// Room for every four-robot encounter of 24 robots, and one byte more; it grows past that.
constexpr std::size_t kInitialScheduleBytes = 42505;

void start_up(Tournament& t, int argc, const char* const* argv) {
  try {
    t.schedule.assign(kInitialScheduleBytes, 0);
  } catch (const std::bad_alloc&) {
    std::printf(tr("%s\nMemoria non allocata\n"), t.title.c_str());
    throw ProcessExit{255};
  }
  // Everything up to the folder lock reads and prints only: a refusal leaves no trace.
  StartOptions options = read_switches(t, argc, argv);
  if (options.request == StartRequest::Help) {
    std::fputs(help_text().c_str(), stdout);
    throw ProcessExit{0};
  }
  if (options.request == StartRequest::Version) {
    std::printf("%s\n", t.title.c_str());
    throw ProcessExit{0};
  }
  if (options.refusal.empty()) options.refusal = robot_switch_refusal(t, options.command_file);
  // Before the working copy is written over the user's c.exe, which a robot names.
  if (options.refusal.empty()) options.refusal = engine_copy_robot_refusal(options.command_file);
  if (!options.refusal.empty()) {
    std::fputs(options.refusal.c_str(), stdout);
    throw ProcessExit{255};
  }
  std::string worker_program;  // with -w: the program each worker runs
  if (!t.worker_command.empty() && (worker_program = find_worker_program()).empty()) {
    std::fputs(tr("Manca il programma vorlane-worker accanto a vorlane: -w non puo' avviare i "
                  "lavoratori\n"),
               stdout);
    throw ProcessExit{255};
  }
  // The DOS engine runs under DOSBox: here, or with -w on each worker's machine, which looks
  // for its own.
  std::string dosbox;
  t.dos_engine = is_dos_program("crobots.exe");
  if (t.dos_engine && t.worker_command.empty() && (dosbox = find_program("dosbox")).empty()) {
    std::fputs(tr("Il motore CROBOTS.EXE e' un programma DOS: per eseguirlo serve DOSBox "
                  "(apt-get install dosbox)\n"),
               stdout);
    throw ProcessExit{255};
  }
  if (!lock_current_folder()) {
    std::fputs(tr("Un altro VORLANE e' gia' in esecuzione nella directory corrente\n"), stdout);
    throw ProcessExit{255};
  }
  install_signal_handlers();
  console_open();
  remove_leftover_temporaries(temporary_stems());
  t.engine_kind = prepare_engine();
  if (t.engine_kind != EngineKind::Dos) t.native_build = native_build_of_engine();
  std::optional<DosboxEngineRunner> dos_runner;  // batches of runs in DOSBoxes here
  if (t.dos_engine && t.worker_command.empty()) dos_runner.emplace(t, dosbox);
  show_title_screen(t, *options.profile);
  read_key();
  clear_screen();
  std::optional<LocalEngineRunner> local_runner;    // the engine runs on this machine
  std::optional<WorkerEngineRunner> worker_runner;  // -w: as many workers as runs at once (one
                                                    //   without -j), started now
  EngineRunner* runner = nullptr;
  if (dos_runner)
    runner = &*dos_runner;
  else if (t.worker_command.empty())
    runner = &local_runner.emplace();
  else
    runner = &worker_runner.emplace(t.worker_command, t.parallel_runs, worker_program,
                                    std::string("./") + kEngineCopy, options.worker_ready_seconds,
                                    t.dos_engine);
  run_tournament(t, *options.profile, options.command_file, *runner);
}

int run_to_exit_status(Tournament& t, const std::function<void()>& program) {
  int status = 0;
  try {
    program();
  } catch (const ProcessExit& e) {
    status = e.status;
  } catch (const Interrupted&) {
    release_for_fatal_stop(t);
    status = 255;
  } catch (const std::bad_alloc&) {
    std::printf(tr("%s\nMemoria non allocata\n"), t.title.c_str());
    release_for_fatal_stop(t);
    status = 255;
  } catch (const std::exception& e) {
    std::printf(tr("Errore imprevisto: %s\n"), e.what());
    release_for_fatal_stop(t);
    status = 255;
  } catch (...) {
    std::fputs(tr("Errore imprevisto\n"), stdout);
    release_for_fatal_stop(t);
    status = 255;
  }
  if (t.log) std::fclose(t.log);
  t.log = nullptr;
  std::fflush(stdout);
  console_close();
  return status;
}
