#include "engine/engine_worker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/dosbox_engine_runner.h"
#include "engine/worker_protocol.h"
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

// With a DOS engine, DOSBox and its private folder here: each run is a DOSBox of its own.
struct Dosbox {
  std::string program;  // the DOSBox program; empty for a native engine
  std::string folder;   // its private folder
  ~Dosbox() {
    if (!folder.empty()) remove_private_folder(folder);
  }
};

// Starts the run of request as start_program does: its pid, or minus the errno that kept it
// from starting.
long start_run(const std::string& program, const Dosbox& dosbox, const WorkerRequest& request) {
  if (dosbox.program.empty())
    return start_program(program, request.args, request.environment, request.capture);
  DosRun dos;
  if (!dos_run({"", request.args, request.environment}, request.capture, dos)) return -EINVAL;
  // A DOSBox that fails before DOS opens the capture must leave none of an earlier run.
  if (std::remove(request.capture.c_str()) != 0 && errno != ENOENT) return -errno;
  EngineRun run;
  if (!prepare_dosbox_batch(dosbox.folder, dos.folder, "B.BAT", dos.lines, run)) return -errno;
  return start_program(dosbox.program, run.args, run.environment, dosbox.folder + "/dosbox.txt", -1,
                       true);
}

}  // namespace

int serve_engine_runs(const std::string& folder, const std::string& program, int in, int out) {
  install_signal_handlers();  // SIGCHLD wakes the wait; a signal stops the worker
  if (!change_folder(folder))
    return complain(tr("la cartella del torneo ") + folder + tr(" non e' raggiungibile: ") +
                    error_reason(errno));
  Dosbox dosbox;
  if (is_dos_program(program.c_str())) {
    if ((dosbox.program = find_program("dosbox")).empty())
      return complain(
          tr("il motore e' un programma DOS: per eseguirlo serve DOSBox su questa macchina "
             "(apt-get install dosbox)"));
    int error = 0;
    if ((dosbox.folder = make_dosbox_folder(error)).empty())
      return complain(std::string(tr("impossibile preparare la cartella di lavoro di DOSBox: ")) +
                      error_reason(error));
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
      const long pid = start_run(program, dosbox, request);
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
    char buffer[4096];
    const long n = read_descriptor(in, buffer, sizeof buffer);
    if (n == 0) return 0;  // the end of our input: VORLANE is done with us
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return complain(std::string(tr("lettura delle richieste: ")) + error_reason(errno));
    }
    input.bytes.append(buffer, static_cast<std::size_t>(n));
  }
}
