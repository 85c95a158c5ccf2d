#include "engine/engine_worker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/dosbox_engine_runner.h"
#include "engine/worker_protocol.h"
#include "platform/clock.h"
#include "platform/error_reason.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/translation.h"

namespace {

int complain(const std::string& text) {
  std::fprintf(stderr, "vorlane-worker: %s\n", text.c_str());
  return 1;
}

// The engine run under way, stopped on every way out of the worker.
struct Engine {
  long pid = 0;     // 0 when none is under way
  uint64_t id = 0;  // its request's number
  ~Engine() { stop(); }
  void stop() {
    if (pid > 0) stop_program(pid);
    pid = 0;
  }
};

// How long the runs of a DOS engine are left to their DOSBox before the requests are looked at
// again: a stop waits no longer than this.
constexpr uint64_t kDosPollMs = 20;

// Adds what in holds to the requests' bytes, all of it at once where it can (a DOS engine's
// batch takes the runs sent so far): 1 when the worker goes on, 0 at the end of in, -1 on an
// error, complained of.
int read_requests(int in, RequestReading& input) {
  static char buffer[1 << 16];
  const long n = read_descriptor(in, buffer, sizeof buffer);
  if (n == 0) return 0;  // the end of our input: VORLANE is done with us
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return 1;
    complain(std::string(tr("lettura delle richieste: ")) + error_reason(errno));
    return -1;
  }
  input.bytes.append(buffer, static_cast<std::size_t>(n));
  return 1;
}

// The runs of a DOS engine, in batches in one DOSBox as VORLANE runs them on its own machine:
// each run's begin is said as its batch reaches it, with the end of the run before, so that
// VORLANE's time limit counts from there.
int serve_dos_runs(const std::string& dosbox, int in, int out) {
  DosboxEngineRunner runner(1, dosbox);
  if (runner.folder_error() != 0)
    return complain(std::string(tr("impossibile preparare la cartella di lavoro di DOSBox: ")) +
                    error_reason(runner.folder_error()));
  struct Held {
    uint64_t id = 0;     // its request's number
    bool began = false;  // said so
  };
  std::map<RunHandle, Held> held;  // the runs sent and not yet answered done
  std::size_t wanted = 0;          // the runs last said to be wanted
  RequestReading input;
  // Ready goes with the first want: a first run sent alone would make a batch of its own.
  std::string answers = answer_line({WorkerAnswer::Kind::Ready, kWorkerProtocol, 0, {}});
  for (;;) {
    uint64_t deadline = monotonic_ms() + kDosPollMs;
    for (RunHandle ended; !held.empty() && (ended = runner.wait_any(deadline)) != kNoRunEnded;
         deadline = 0) {
      const Held& run = held.at(ended);
      if (!run.began) answers += answer_line({WorkerAnswer::Kind::Began, run.id, 0, {}});
      // A DOSBox that failed: its own words, which VORLANE shows as it stops.
      if (const RunnerFailure failure = runner.failure(ended); failure.failed) {
        WorkerAnswer lines{WorkerAnswer::Kind::Lines, run.id, 0, {}, {}};
        for (const std::string& line : failure.last_lines) lines.text += line + '\n';
        answers += answer_line(lines);
      }
      answers += answer_line({WorkerAnswer::Kind::Done, run.id, 0, runner.ending(ended)});
      held.erase(ended);
    }
    for (auto& [handle, run] : held)
      if (!run.began && runner.began_ms(handle) != kNoDeadline) {
        answers += answer_line({WorkerAnswer::Kind::Began, run.id, 0, {}});
        run.began = true;
      }
    // The batch under way and the next one's runs, ready for when it begins.
    const std::size_t want = 2 * runner.full_batch_size();
    if (want != wanted) answers += answer_line({WorkerAnswer::Kind::Want, wanted = want, 0, {}});
    check_signals();
    WorkerRequest request;
    Message message;
    while ((message = take_request(input, request)) == Message::Complete) {
      if (request.kind == WorkerRequest::Kind::Stop) {
        runner.stop_all();
        held.clear();
        answers += answer_line({WorkerAnswer::Kind::Stopped, 0, 0, {}});
        continue;
      }
      RunHandle handle = kNoRunEnded;
      const int error =
          runner.start({"", request.args, request.environment}, request.capture, handle);
      if (error != 0)
        answers += answer_line({WorkerAnswer::Kind::Failed, request.id, error, {}});
      else
        held[handle] = {request.id, false};
    }
    if (!answers.empty() && !write_all(out, answers)) return 1;
    answers.clear();
    if (message == Message::Malformed) return complain(tr("richiesta non valida"));
    // With runs under way their ends were waited for above; without, only requests are.
    if (!wait_for_signals(in, held.empty() ? -1 : 0)) continue;
    const int read = read_requests(in, input);
    if (read <= 0) return read < 0 ? 1 : 0;
  }
}

}  // namespace

int serve_engine_runs(const std::string& folder, const std::string& program, int in, int out) {
  install_signal_handlers();  // SIGCHLD wakes the wait; a signal stops the worker
  if (!change_folder(folder))
    return complain(tr("la cartella del torneo ") + folder + tr(" non e' raggiungibile: ") +
                    error_reason(errno));
  if (is_dos_program(program.c_str())) {
    const std::string dosbox = find_program("dosbox");
    if (dosbox.empty())
      return complain(
          tr("il motore e' un programma DOS: per eseguirlo serve DOSBox su questa macchina "
             "(apt-get install dosbox)"));
    return serve_dos_runs(dosbox, in, out);
  }
  if (!write_all(out, answer_line({WorkerAnswer::Kind::Ready, kWorkerProtocol, 0, {}}))) return 1;
  RequestReading input;  // bytes read and not yet taken as requests
  Engine engine;
  for (;;) {
    if (engine.pid > 0) {
      ProgramEnding ending;
      const long ended = reap_ended_program(&ending);
      // No child left at all: ours ended unseen, how unknown; the worker has no other children.
      if (ended == engine.pid || ended < 0) {
        engine.pid = 0;
        if (ended < 0) ending = {};
        // A stop signal that came with the engine's end ends us with the run untold: Slurm ends
        // a cancelled step's processes at once, and an engine killed so is no fault of its own.
        // Its run goes to another worker.
        check_pending_signals();
        if (!write_all(out, answer_line({WorkerAnswer::Kind::Done, engine.id, 0, ending})))
          return 1;
      }
    }
    check_signals();
    WorkerRequest request;
    Message message;
    while ((message = take_request(input, request)) == Message::Complete) {
      if (request.kind == WorkerRequest::Kind::Stop) {
        engine.stop();
        if (!write_all(out, answer_line({WorkerAnswer::Kind::Stopped, 0, 0, {}}))) return 1;
        continue;
      }
      if (engine.pid > 0) return complain(tr("richiesta di esecuzione con un'altra in corso"));
      const long pid = start_program(program, request.args, request.environment, request.capture);
      if (pid < 0) {
        WorkerAnswer failed{WorkerAnswer::Kind::Failed, request.id, static_cast<int>(-pid), {}};
        if (!write_all(out, answer_line(failed))) return 1;
        continue;
      }
      engine.pid = pid;
      engine.id = request.id;
    }
    if (message == Message::Malformed) return complain(tr("richiesta non valida"));
    if (!wait_for_signals(in)) continue;
    const int read = read_requests(in, input);
    if (read <= 0) return read < 0 ? 1 : 0;
  }
}
