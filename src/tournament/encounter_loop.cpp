#include "tournament/encounter_loop.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/command_line.h"
#include "engine/prepare.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/error_reason.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/run_folder.h"
#include "platform/signals.h"
#include "platform/translation.h"
#include "record/fatal_stop.h"
#include "results/capture.h"
#include "results/match_log.h"
#include "results/pairs.h"
#include "results/report.h"
#include "results/screen.h"
#include "results/standings.h"
#include "tournament/autosave.h"
#include "tournament/commit_run.h"
#include "tournament/earlier_results.h"
#include "tournament/finish.h"
#include "tournament/own_files.h"
#include "tournament/run_queue.h"
#include "tournament/save_file.h"
#include "tournament/schedule.h"
#include "tournament/title_screen.h"
#include "tournament/trial_runs.h"

// A match count the engine line cannot hold, or none (the engine would wait for Enter), would
// run the wrong tournament: refuse it first.
static void check_match_count(Tournament& t, const ModeProfile& profile) {
  int lowest = 1;
  int highest = most_matches(profile);
  int count = t.matches_per_encounter;
  if (t.repetitions != 1) {  // repeat runs: one-match runs, at least one of them
    lowest = 1;
    highest = 32767;
    count = t.repetitions;
  }
  if (count >= lowest && count <= highest) return;
  std::printf(tr("Numero di incontri non valido: %d (ammessi da %d a %d)\n"), count, lowest,
              highest);
  abort_tournament(t);
}

namespace {

// What an encounter's robots had before its first run, so that a run whose capture does not
// show them can take the whole encounter back.
struct EncounterStart {
  bool noted = false;                                  // its first run has been taken
  std::vector<uint8_t> seats;                          // the schedule entry before its shuffles
  uint32_t random_before = 1;                          // the generator's state before them
  std::vector<std::pair<uint8_t, ScoreEntry>> scores;  // its robots' results
  std::vector<uint8_t> pair_seats;                     // its robots, and what each pair of
  std::vector<PairEntry> pairs;                        //   them had done together
  long log_length = 0;                                 // the log's length before it
  bool cut_log = false;  // a stop cuts the log back to that length: its repeat runs log before
                         //   a flawed one can, and a fatal stop may meet a run half logged
};

EncounterStart note_encounter_start(Tournament& t, const StartedRun& first) {
  EncounterStart start;
  start.noted = true;
  start.seats = first.seats_before;
  start.random_before = first.random_before;
  for (uint8_t robot : first.seats) start.scores.emplace_back(robot, t.scoreboard[robot]);
  start.pair_seats = first.seats;
  start.pairs = pairs_among(t, first.seats);
  if (t.log) start.cut_log = std::fflush(t.log) == 0 && file_length(t.log, start.log_length);
  return start;
}

// A file's name as the messages write it.
std::string shown_name(const char* file) {
  std::string name = file;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Saves the tournament as it stood before the encounter under way, the runs started ahead
// forgotten, so that it runs again from there; whether the save was written. log_cut is false
// when the log could not be cut back to its length before the encounter: the save records that
// length all the same, and a resume cuts the log back to it. error is the reason of a failed save.
bool save_before_encounter(Tournament& t, const ModeProfile& profile, RunQueue& queue,
                           const EncounterStart& start, AutosaveClock& autosave, bool& log_cut,
                           int& error) {
  finish_autosave(autosave, profile);  // one writer at a time
  forget_runs_ahead(t, queue);
  std::copy(start.seats.begin(), start.seats.end(),
            t.schedule.begin() + static_cast<std::ptrdiff_t>(t.current) * profile.group_size);
  for (const auto& [robot, score] : start.scores) t.scoreboard[robot] = score;
  restore_pairs(t, start.pair_seats, start.pairs);
  // The encounter's runs already logged go too: a resume logs them again.
  // After a fatal stop the log is closed already, all it held written.
  log_cut = !start.cut_log || ((!t.log || std::fflush(t.log) == 0) &&
                               truncate_file(profile.log_file, start.log_length));
  long long log_length = -1;
  if (!match_log_length(t, log_length)) {  // the log synced first
    error = errno;
    return false;
  }
  if (start.cut_log) log_length = start.log_length;
  // The encounter runs again from its first shuffle: the generator goes back there too. Before
  // its first run is taken, forgetting the runs ahead has put the generator there already.
  if (write_save_file_with_log_length(
          t, profile, t.current, start.noted ? start.random_before : random_state(), log_length))
    return true;
  error = errno;
  return false;
}

// How a stop of the encounter loop leaves the tournament.
enum class StopKind {
  Unsaved,       // as it is, nothing saved: the engine could not be started
  Saved,         // saved already after the encounters done (S): it resumes after them
  SavedBefore,   // saved as it stood before the encounter under way, which runs again: a fault
  ShownBefore,   // the same save after a fatal stop, whose message is on the screen already
  ResumeBefore,  // the same save, asked for (a signal while no run can end): it ends as on S
};

// A stop: how it leaves the tournament and what it tells.
struct Stop {
  StopKind kind;
  std::string message;  // what stopped it, told once the screen is cleared
  std::string resume;   // with SavedBefore, after the save's line: how the tournament resumes
};

// The first line of a stop's message that holds anything, as a phrase for the page.
std::string first_line(const std::string& message) {
  std::size_t at = message.find_first_not_of('\n');
  if (at == std::string::npos) return {};
  std::string line = message.substr(at, message.find('\n', at) - at);
  while (!line.empty() && (line.back() == '.' || line.back() == ':')) line.pop_back();
  return line;
}

// Whether this stop has written its page: a stop writes it once.
bool stop_page_written = false;

// The live page written once more at a stop: what stopped the tournament, the encounters done
// of the whole tournament's and how it resumes.
void write_page_at_stop(const Tournament& t, const ModeProfile& profile, uint32_t done,
                        uint32_t whole, const std::string& what, bool saved) {
  stop_page_written = true;
  StopNote note;
  note.done = done;
  note.whole = whole;
  note.what = what;
  note.resume = saved
                    ? tr("Per riprenderlo avviare di nuovo VORLANE in questa cartella e premere un "
                         "tasto diverso da N: riprende dall'incontro ") +
                          std::to_string(done + 1) + "."
                    : tr("Non e' stato salvato: avviando di nuovo VORLANE in questa cartella si "
                         "riprende dall'ultimo salvataggio, se ce n'e' uno.");
  write_stopped_report(t, profile, note);
}

// Every stop of the encounter loop but the finish comes here: the save it calls for, the live
// page written once more, the screen cleared, what it tells; then a stop asked for ends the
// process with status 0 and any other through the fatal stop.
[[noreturn]] void stop_tournament(Tournament& t, const ModeProfile& profile, RunQueue& queue,
                                  const EncounterStart& start, AutosaveClock& autosave,
                                  const Stop& stop) {
  bool saved = true, log_cut = true;
  int save_error = 0;  // why the save failed, when it did
  if (stop.kind == StopKind::Unsaved) forget_runs_ahead(t, queue);
  const bool before = stop.kind == StopKind::SavedBefore || stop.kind == StopKind::ShownBefore;
  if (before || stop.kind == StopKind::ResumeBefore)
    saved = save_before_encounter(t, profile, queue, start, autosave, log_cut, save_error);
  const uint32_t whole = t.played_before + t.encounter_count;
  if (stop.kind == StopKind::Saved)  // the save has counted the encounters done in played_before
    write_page_at_stop(t, profile, t.played_before, whole - (t.current + 1),
                       signals_received() > 0 ? tr("fermato da un segnale, e salvato")
                                              : tr("salvato con il tasto S, e fermato"),
                       true);
  else if (stop.kind == StopKind::ResumeBefore)
    write_page_at_stop(t, profile, t.played_before + t.current, whole,
                       tr("fermato da un segnale, e salvato prima dell'incontro in corso"), saved);
  else if (stop.kind == StopKind::ShownBefore)
    write_page_at_stop(t, profile, t.played_before + t.current, whole,
                       tr("fermato da un errore (il messaggio e' sullo schermo)"), saved);
  else
    write_page_at_stop(t, profile, t.played_before + t.current, whole,
                       tr("fermato da un errore: ") + first_line(stop.message), saved && before);
  if (stop.kind != StopKind::ShownBefore) clear_screen();
  if (!log_cut)
    std::printf(tr("Errore nell'accorciamento del log: %s contiene ancora le esecuzioni di questo "
                   "incontro, che la ripresa toglie\n"),
                shown_name(profile.log_file).c_str());
  if (!saved) say_save_failed(profile, save_error);
  if (stop.kind == StopKind::Saved || stop.kind == StopKind::ResumeBefore) {
    if (saved) leave_saved(t, profile);
    abort_tournament(t);
  }
  std::fputs(stop.message.c_str(), stdout);
  if (before && saved)
    std::printf(tr("Situazione prima di questo incontro salvata nel file  %s:\n%s"),
                shown_name(profile.save_file).c_str(), stop.resume.c_str());
  abort_tournament(t);
}

// How a tournament saved before the encounter under way resumes, when nothing is to be mended
// first that the message does not say.
std::string resumes_here() { return tr("il torneo riprende da questo incontro.\n"); }

// An engine that could not be started: a file the system cannot run, or a folder where its
// output goes, is no fault of the line's length. Once an encounter of this start has begun,
// the tournament is saved as it stood before this one; before, the last save stands as it is.
Stop engine_failure(const StartedRun& started, bool begun) {
  const EngineRun& run = started.run;
  const int result = started.result;
  const StopKind kind = begun ? StopKind::SavedBefore : StopKind::Unsaved;
  const std::string resume = resumes_here();
  if (result == ENOEXEC)
    return {kind, std::string("\n") + tr(kNotAProgramMessage) + tr(kNativeEngineHint), resume};
  if (result != kRunLineTooLong && is_directory(started.capture))
    return {kind,
            tr("\nImpossibile avviare il motore: al posto del file ") + started.capture +
                tr(", dove il motore scrive la sua uscita, c'e' una cartella.\n"),
            resume};
  std::string message =
      "\nCMDLINE=" + run.line + tr("\n\nErrore DOS: riga di comando troppo lunga: ") +
      std::to_string(static_cast<int>(run.line.size())) +
      tr(" caratteri\n"
         "Ridurre la lunghezza dei path dei robot (max CMDLINE = 123 caratteri)\n");
  if (result > 0) message += error_reason(result) + "\n";
  return {kind, message, resume};
}

// A run that DOSBox, failing, left without its capture or unfinished: DOSBox's own last words
// tell why, each on a line of its own.
Stop dosbox_failure(const Tournament& t, const std::vector<uint8_t>& seats, ProgramEnding ending,
                    const RunnerFailure& failure) {
  std::string text = ending.signalled
                         ? tr("\nDOSBox e' stato fermato dal segnale ") +
                               signal_label(ending.code) + " (" + std::to_string(ending.code) + ")"
                         : tr("\nDOSBox e' terminato con lo stato ") + std::to_string(ending.code);
  text += tr(" prima della fine di questa esecuzione.\nNulla di questa esecuzione e' stato "
             "contato.\n") +
          seated_robots(t, seats);
  if (failure.last_lines.empty()) {
    text += tr("DOSBox non ha scritto nulla.\n");
  } else {
    text += tr("Le ultime righe scritte da DOSBox:\n");
    for (const std::string& line : failure.last_lines) text.append("   ").append(line) += '\n';
  }
  return {StopKind::SavedBefore, text, resumes_here()};
}

// An engine run past the time limit (a hung engine): it is stopped with the runs ahead, and
// nothing of its encounter is scored.
Stop overdue_run(const Tournament& t, const EngineRunOverdue& overdue, int seconds) {
  return {StopKind::SavedBefore,
          tr("\nL'esecuzione del motore ha impiegato piu' di ") + std::to_string(seconds) +
              (seconds == 1 ? tr(" secondo") : tr(" secondi")) + tr(" ed e' stata fermata.\n") +
              seated_robots(t, overdue.seats),
          tr("il torneo riprende da questo incontro (con -e=n il motore ha n secondi per "
             "esecuzione).\n")};
}

// Standings after every update_every-th encounter of the schedule in memory.
static StandingsUpdate update_due(const Tournament& t) {
  uint32_t every = static_cast<uint16_t>(t.update_every);
  return every != 0 && (t.current + 1) % every == 0 ? StandingsUpdate::Due
                                                    : StandingsUpdate::Skipped;
}

}  // namespace

void run_tournament(Tournament& t, const ModeProfile& profile, const std::string& command_file,
                    EngineRunner& runner) {
  const bool resumed = resume_tournament(t, profile, command_file);
  if (!resumed) new_tournament(t, profile, command_file);
  refuse_unsafe_update_file(t, command_file);  // a save's D= too
  // A new tournament's robots were looked at as its command file was read; a save's are here.
  if (resumed) refuse_own_file_robots(t, command_file);
  if (!resumed || t.command_file.empty()) t.command_file = command_file;  // a save's own first

  if (t.repetitions == 0) {
    t.repetitions = t.matches_per_encounter;
    t.matches_per_encounter = 1;
  }
  check_match_count(t, profile);
  if (t.trial_runs) run_trial(t, profile, runner);
  if (!resumed) put_away_earlier_results(t, profile);  // no results of an earlier one remain

  if (t.log_mode != LogMode::Off)
    open_match_log(t, profile);
  else
    t.counter_command.clear();  // the counter reads the log: no log, no counter

  // From here, the notice on the screen, a first signal only asks for a save at the next key
  // check.
  set_signals_deferred(true);
  print_engine_notice();
  goto_xy(1, profile.cursor_row);
  try {
    run_encounters(t, profile, runner);
  } catch (const Interrupted&) {
    // A second signal, or Ctrl-\: the last save stays as it was.
    write_page_at_stop(t, profile, t.played_before + t.current, t.played_before + t.encounter_count,
                       tr("fermato da un segnale, senza salvare"), false);
    throw;
  } catch (const ProcessExit& exit) {
    // A fatal stop met on the way (a capture or the log that cannot be read or written): the
    // stops of stop_tournament have written their page, the finish its final one.
    if (exit.status != 0 && !stop_page_written)
      write_page_at_stop(t, profile, t.played_before + t.current,
                         t.played_before + t.encounter_count,
                         tr("fermato da un errore (il messaggio e' sullo schermo)"), false);
    throw;
  }
}

void run_encounters(Tournament& t, const ModeProfile& profile, EngineRunner& runner) {
  set_signals_deferred(true);  // harmless when run_tournament has done it already
  start_progress(t);
  t.sitting_start_ms = monotonic_ms();
  {
    remove_stale_run_folders();
    OwnedRunFolder folder;  // of the runs started ahead, removed with what we put in it
    const int width = runner.runs_at_once(t.parallel_runs);
    if (width > 1) {
      int error = 0;
      folder.name = create_run_folder(error);
      if (folder.name.empty()) {
        std::printf(tr("Impossibile creare la cartella di lavoro per -j: %s\n"),
                    error_reason(error).c_str());
        abort_tournament(t);
      }
    }
    const int time_limit = run_time_limit(t, runner.runs_dos_engine());
    RunQueue queue(profile, engine_base(profile, t.matches_per_encounter), width, runner,
                   folder.name, kCaptureFile, kDefaultAhead,
                   static_cast<uint64_t>(time_limit) * 1000u);
    AutosaveClock autosave = start_autosave_clock(t);
    AutosaveWriterEnd autosave_end{autosave, profile};  // waited for on every way out
    for (t.current = 0; t.current < t.encounter_count; ++t.current) {
      EncounterStart start;
      std::vector<uint8_t> seats;  // the seat order of the encounter's run taken last
      std::string capture;         //   and its output
      int capture_fd = -1;         //   open, when the runner kept it so
      ProgramEnding ending;        //   and how its engine ended
      RunnerFailure failure;       //   and whether DOSBox failed first
      // The run taken last, read and committed; a flawed one stops the tournament.
      auto take_run = [&](StandingsUpdate update) {
        try {
          // A DOSBox that failed may have left no capture to read.
          RunReport report;
          if (!failure.failed || is_regular_file(capture))
            report = read_run(t, profile, seats, capture, capture_fd, ending);
          // A flawed run: the tournament runs again from before this encounter once the robot
          // or the engine is mended.
          if (!report.scored)
            stop_tournament(t, profile, queue, start, autosave,
                            failure.failed
                                ? dosbox_failure(t, seats, ending, failure)
                                : Stop{StopKind::SavedBefore, flawed_run_message(t, seats, report),
                                       resume_hint(report)});
          commit_run(t, profile, seats, report, capture, update);
        } catch (const ProcessExit& exit) {
          // Any other fatal stop on the way (the capture or the log that cannot be read or
          // written), its message shown: saved as a flawed run is.
          if (exit.status == 0 || stop_page_written) throw;
          stop_tournament(t, profile, queue, start, autosave,
                          {StopKind::ShownBefore, {}, resumes_here()});
        }
      };
      for (int run_index = 0; run_index < t.repetitions; ++run_index) {
        StartedRun run;
        try {
          run = take_next_run(t, queue);
        } catch (const EngineRunnersLost& lost) {
          // Nothing is left to run the engine (every worker of -w has ended).
          stop_tournament(t, profile, queue, start, autosave,
                          {StopKind::SavedBefore,
                           tr("Nessun lavoratore di -w e' rimasto per eseguire il motore: ") +
                               lost.reason + ".\n",
                           tr("il torneo riprende da questo incontro, con altri lavoratori o senza "
                              "-w.\n")});
        } catch (const EngineRunnersNotReady&) {
          // A signal while no worker of -w is ready: no run can end to reach the next key check.
          stop_tournament(t, profile, queue, start, autosave, {StopKind::ResumeBefore, {}, {}});
        } catch (const EngineRunOverdue& overdue) {
          stop_tournament(t, profile, queue, start, autosave, overdue_run(t, overdue, time_limit));
        }
        const bool begun = t.current > 0 || run_index > 0;         // an encounter of this start
        if (run_index == 0) start = note_encounter_start(t, run);  // a refused run's shuffle too
        if (run.result != kRunStarted)
          stop_tournament(t, profile, queue, start, autosave, engine_failure(run, begun));
        seats = std::move(run.seats);
        capture = std::move(run.capture);
        capture_fd = run.capture_fd;
        ending = run.ending;
        failure = std::move(run.failure);
        if (run_index < t.repetitions - 1) take_run(StandingsUpdate::Skipped);
      }
      redraw_after_resize(t, profile);
      bool interrupted = signals_received() > 0;
      if (interrupted || key_waiting()) {
        take_run(StandingsUpdate::Due);
        int key = interrupted ? 'S' : read_key();
        if (key == 'q' || key == 'Q') break;
        if (key == 's' || key == 'S') {
          forget_runs_ahead(t, queue);
          finish_autosave(autosave, profile);  // one writer at a time
          if (save_tournament(t, profile))
            stop_tournament(t, profile, queue, start, autosave, {StopKind::Saved, {}, {}});
          forget_stop_request();  // the save failed: the next signal or S asks again
        }
      } else {
        take_run(update_due(t));
      }
      autosave_if_due(t, profile, queue, autosave);  // the encounter is in: a consistent point
    }
  }

  std::remove(kEngineCopy);
  std::remove(kCaptureFile);
  close_match_log(t);
  final_results(t, profile);
  std::remove(profile.save_file);  // only once scores.txt holds the tournament
  throw ProcessExit{0};
}
