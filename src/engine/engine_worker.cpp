#include "engine/engine_worker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/worker_protocol.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"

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

}  // namespace

int serve_engine_runs(const std::string& folder, const std::string& program, int in, int out) {
  install_signal_handlers();  // SIGCHLD wakes the wait; a signal stops the worker
  if (!change_folder(folder))
    return complain("la cartella del torneo " + folder +
                    " non e' raggiungibile: " + std::strerror(errno));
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
      if (engine.pid > 0) return complain("richiesta di esecuzione con un'altra in corso");
      const long pid = start_program(program, request.args, request.environment, request.capture);
      if (pid < 0) {
        WorkerAnswer failed{WorkerAnswer::Kind::Failed, request.id, static_cast<int>(-pid), {}};
        if (!write_all(out, answer_line(failed))) return 1;
        continue;
      }
      engine.pid = pid;
      engine.id = request.id;
    }
    if (message == Message::Malformed) return complain("richiesta non valida");
    if (!wait_for_signals(in)) continue;
    char buffer[4096];
    const long n = read_descriptor(in, buffer, sizeof buffer);
    if (n == 0) return 0;  // the end of our input: VORLANE is done with us
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return complain(std::string("lettura delle richieste: ") + std::strerror(errno));
    }
    input.bytes.append(buffer, static_cast<std::size_t>(n));
  }
}
