#include "engine/worker_engine_runner.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "engine/dosbox_engine_runner.h"
#include "platform/clock.h"
#include "platform/error_reason.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/translation.h"

namespace {

// How long a worker has to end by itself once its input is closed, then once sent TERM: srun
// needs some tens of milliseconds to take a job step down.
constexpr int kGraceMs = 2000;
constexpr int kTermGraceMs = 1000;
// How long stop_all waits for the workers' stopped.
constexpr int kStopAnswerMs = 5000;

void close_fd(int& fd) {
  if (fd >= 0) close_descriptor(fd);
  fd = -1;
}

// Why a worker that ended so went.
std::string ending_reason(const ProgramEnding& ending) {
  if (ending.signalled)
    return tr("l'ultimo e' stato fermato dal segnale ") + std::to_string(ending.code) + " (" +
           signal_description(ending.code) + ")";
  return tr("l'ultimo e' terminato con lo stato ") + std::to_string(ending.code);
}

// A worker on its way out: what it says is read and dropped meanwhile.
struct Ending {
  long pid;
  int from;
  bool ready;              // it said so: it may have a run to stop on its own
  bool ended = false;      // ended, left unreaped, so that its group's id stays its own
  ProgramEnding how = {};  // how it ended, once reaped
};

// Waits up to ms for the endings to end.
void wait_for_endings(std::vector<Ending>& endings, int ms) {
  const uint64_t deadline = monotonic_ms() + static_cast<uint64_t>(ms);
  for (;;) {
    std::vector<int> fds;
    bool all_ended = true;
    for (Ending& e : endings) {
      if (!e.ended) e.ended = child_has_ended(e.pid);
      all_ended = all_ended && e.ended;
      if (e.from >= 0) fds.push_back(e.from);
    }
    const uint64_t now = monotonic_ms();
    if (all_ended || now >= deadline) return;
    std::vector<bool> readable;
    wait_for_signals_or_input(fds, readable, static_cast<int>(deadline - now));
    for (Ending& e : endings) {
      auto at = std::find(fds.begin(), fds.end(), e.from);
      if (e.from < 0 || !readable[static_cast<std::size_t>(at - fds.begin())]) continue;
      char buffer[4096];
      const long n = read_descriptor(e.from, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) close_fd(e.from);
    }
  }
}

// Ends the workers whose input is closed: a grace (none for those never ready), then TERM to
// their process groups, a grace, then KILL; every group is killed before its leader is reaped, so
// that nothing a worker started is left.
void end_processes(std::vector<Ending>& endings) {
  // One that never said it is ready has no run to stop and may not even read its input (a job
  // step still waiting to be made): TERM at once.
  bool any_ready = false;
  for (const Ending& e : endings) {
    if (e.ready)
      any_ready = true;
    else
      terminate_process_group(e.pid);
  }
  if (any_ready) wait_for_endings(endings, kGraceMs);
  bool all_ended = true;
  for (Ending& e : endings) {
    if (e.ended) continue;
    all_ended = false;
    if (e.ready) terminate_process_group(e.pid);
  }
  if (!all_ended) wait_for_endings(endings, kTermGraceMs);
  for (Ending& e : endings) {
    kill_process_group(e.pid);
    e.how = reap_child(e.pid);
    close_fd(e.from);
  }
}

}  // namespace

std::string find_worker_program() { return program_beside_self("vorlane-worker"); }

WorkerEngineRunner::WorkerEngineRunner(const std::string& command, int count,
                                       const std::string& worker_program, const std::string& engine,
                                       int ready_seconds, bool dos_engine)
    : engine_(engine), ready_seconds_(std::max(ready_seconds, 1)), dos_engine_(dos_engine) {
  const std::string folder = current_folder();
  const std::string script = command + " \"$@\"";
  for (int i = 0; i < std::max(count, 1); ++i) {
    Worker worker;
    worker.pid =
        start_piped_shell(script, {"sh", worker_program, folder, engine_}, worker.to, worker.from);
    worker.ready_by = monotonic_ms() + static_cast<uint64_t>(ready_seconds_) * 1000u;
    if (worker.pid < 0) {
      last_loss_ =
          std::string(tr("l'ultimo non si avvia: ")) + error_reason(static_cast<int>(-worker.pid));
      continue;
    }
    workers_.push_back(std::move(worker));
  }
}

WorkerEngineRunner::~WorkerEngineRunner() { end_every_worker(); }

int WorkerEngineRunner::start(const EngineRun& run, const std::string& capture, RunHandle& handle) {
  handle = next_handle_++;
  requests_[handle] = run_request(handle, run, capture);
  waiting_.push_back(handle);
  dispatch();
  return 0;
}

RunHandle WorkerEngineRunner::wait_any(uint64_t deadline_ms) {
  if (requests_.empty()) throw std::logic_error("wait_any with no engine run under way");
  std::fflush(stdout);  // what was printed shows while the workers are awaited
  for (;;) {
    if (!ended_.empty()) {
      const RunHandle handle = ended_.front();
      ended_.pop_front();
      requests_.erase(handle);
      began_.erase(handle);
      return handle;
    }
    if (workers_.empty()) {
      requests_.clear();
      waiting_.clear();
      throw EngineRunnersLost{last_loss_};
    }
    try {
      check_signals();
    } catch (...) {
      end_every_worker();
      throw;
    }
    const bool none_ready = std::all_of(workers_.begin(), workers_.end(),
                                        [](const Worker& w) { return w.state == State::Starting; });
    // A stop asked for waits for the run under way, which cannot even start: none is ready.
    if (signals_received() > 0 && none_ready) throw EngineRunnersNotReady{};
    // Nor can a run be overdue that has no worker yet: the ready bound judges the workers.
    int timeout_ms = -1;
    if (deadline_ms != kNoDeadline && !none_ready) {
      const uint64_t now = monotonic_ms();
      if (now >= deadline_ms) return kNoRunEnded;
      timeout_ms = static_cast<int>(std::min<uint64_t>(deadline_ms - now, INT_MAX));
    }
    wait_round(timeout_ms);
  }
}

int WorkerEngineRunner::runs_at_once(int slots) const {
  return dos_engine_ ? slots * kMostDosBatchRuns : slots;
}

uint64_t WorkerEngineRunner::began_ms(RunHandle handle) {
  const auto heard = began_.find(handle);
  if (heard != began_.end()) return heard->second;
  // Its began may be on its way: counted from the end of the run before it on its worker,
  // which is no later, so that an engine that never ends is stopped all the same.
  for (const Worker& w : workers_)
    if (!w.runs.empty() && w.runs.front() == handle) return w.front_since;
  return dos_engine_ ? kNoDeadline : 0;
}

ProgramEnding WorkerEngineRunner::ending(RunHandle handle) {
  auto known = endings_.find(handle);
  if (known == endings_.end()) return {};
  const ProgramEnding ended = known->second;
  endings_.erase(known);
  return ended;
}

RunnerFailure WorkerEngineRunner::failure(RunHandle handle) {
  auto known = failures_.find(handle);
  if (known == failures_.end()) return {};
  RunnerFailure failed = std::move(known->second);
  failures_.erase(known);
  return failed;
}

void WorkerEngineRunner::stop_all() {
  requests_.clear();
  waiting_.clear();
  ended_.clear();
  endings_.clear();
  failures_.clear();
  began_.clear();
  for (Worker& w : workers_) {
    if (w.state != State::Serving || w.runs.empty()) continue;
    w.runs.clear();
    w.state = State::Stopping;
    if (!write_all(w.to, stop_request())) w.lost = true;
  }
  const uint64_t deadline = monotonic_ms() + kStopAnswerMs;
  for (;;) {
    drop_lost();
    const bool stopping = std::any_of(workers_.begin(), workers_.end(),
                                      [](const Worker& w) { return w.state == State::Stopping; });
    const uint64_t now = monotonic_ms();
    if (!stopping) return;
    if (now >= deadline) {
      for (Worker& w : workers_) {
        if (w.state != State::Stopping) continue;
        w.lost = true;
        w.reason = tr("l'ultimo non ha risposto alla richiesta di fermarsi");
      }
      continue;
    }
    wait_round(static_cast<int>(deadline - now));
  }
}

std::vector<long> WorkerEngineRunner::worker_pids() const {
  std::vector<long> pids;
  for (const Worker& w : workers_) pids.push_back(w.pid);
  return pids;
}

void WorkerEngineRunner::read_from(Worker& worker) {
  char buffer[4096];
  const long n = read_descriptor(worker.from, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    worker.lost = true;
    return;
  }
  worker.input.append(buffer, static_cast<std::size_t>(n));
  while (!worker.lost) {
    WorkerAnswer answer;
    const Message message = take_answer(worker.input, answer);
    if (message == Message::Incomplete) return;
    if (message == Message::Malformed) {
      worker.lost = true;
      worker.reason = tr("l'ultimo ha risposto fuori protocollo");
      return;
    }
    take_answer_of(worker, answer);
  }
}

bool WorkerEngineRunner::batches(const Worker& worker) const {
  return dos_engine_ && worker.protocol >= kOldestBatchingWorkerProtocol;
}

void WorkerEngineRunner::take_answer_of(Worker& worker, const WorkerAnswer& answer) {
  const auto held = std::find(worker.runs.begin(), worker.runs.end(), answer.number);
  const bool holds = worker.state == State::Serving && held != worker.runs.end();
  switch (answer.kind) {
    case WorkerAnswer::Kind::Ready:
      if (worker.state == State::Starting && answer.number >= kOldestWorkerProtocol &&
          answer.number <= kWorkerProtocol) {
        if (dos_engine_ && answer.number < kOldestDosWorkerProtocol) {
          worker.lost = true;
          worker.reason =
              tr("l'ultimo e' di una versione precedente, che non esegue il motore DOS "
                 "(vorlane-worker di un'altra versione di VORLANE?)");
          return;
        }
        worker.state = State::Serving;
        worker.protocol = answer.number;
        return;
      }
      if (worker.state == State::Starting) {
        worker.lost = true;
        worker.reason =
            tr("l'ultimo parla un'altra versione del protocollo (vorlane-worker di "
               "un'altra versione di VORLANE?)");
        return;
      }
      break;
    case WorkerAnswer::Kind::Want:
      if (worker.state != State::Starting && batches(worker)) {
        worker.want =
            static_cast<std::size_t>(std::clamp<uint64_t>(answer.number, 1, 2 * kMostDosBatchRuns));
        return;
      }
      break;
    case WorkerAnswer::Kind::Began:
      if (holds && batches(worker)) {
        began_[answer.number] = monotonic_ms();
        return;
      }
      if (worker.state == State::Stopping) return;
      break;
    case WorkerAnswer::Kind::Lines:
      if (holds && batches(worker)) {
        RunnerFailure& failure = failures_[answer.number];
        failure.failed = true;
        for (std::size_t at = 0, end; (end = answer.text.find('\n', at)) != std::string::npos;
             at = end + 1)
          failure.last_lines.push_back(answer.text.substr(at, end - at));
        return;
      }
      if (worker.state == State::Stopping) return;
      break;
    case WorkerAnswer::Kind::Done:
      if (holds) {
        ended_.push_back(answer.number);
        endings_[answer.number] = answer.ending;
        if (held == worker.runs.begin()) worker.front_since = monotonic_ms();
        worker.runs.erase(held);
        return;
      }
      if (worker.state == State::Stopping) return;  // ended just before the stop reached it
      break;
    case WorkerAnswer::Kind::Failed:
      if (holds) {
        // An engine that cannot start there: the run goes to another worker.
        worker.lost = true;
        worker.reason =
            answer.error == ENOEXEC
                ? tr("l'ultimo non riesce ad avviare il motore: C.EXE non e' un programma "
                     "per quella macchina")
                : std::string(tr("l'ultimo non riesce ad avviare il motore: ")) +
                      error_reason(answer.error);
        return;
      }
      if (worker.state == State::Stopping) return;
      break;
    case WorkerAnswer::Kind::Stopped:
      if (worker.state == State::Stopping) {
        worker.state = State::Serving;
        return;
      }
      break;
  }
  worker.lost = true;
  worker.reason = tr("l'ultimo ha risposto fuori protocollo");
}

void WorkerEngineRunner::dispatch() {
  for (;;) {
    drop_lost();
    // The runs left shared among the workers, as among the DOSBoxes here: toward the end none
    // holds several while another has none.
    std::size_t left = waiting_.size(), serving = 0;
    for (const Worker& w : workers_) {
      if (w.state != State::Serving) continue;
      left += w.runs.size();
      ++serving;
    }
    const std::size_t share = serving == 0 ? 0 : (left + serving - 1) / serving;
    std::vector<std::string> sends(workers_.size());
    while (!waiting_.empty()) {
      const RunHandle handle = waiting_.front();
      // The least busy worker with room. A worker's runs go in their order, so that the oldest
      // run under way is always the one its worker runs first.
      Worker* to = nullptr;
      for (Worker& w : workers_) {
        const std::size_t most = batches(w) ? std::min(w.want, share) : 1;
        if (w.state == State::Serving && !w.lost && w.runs.size() < most &&
            (w.runs.empty() || w.runs.back() < handle) &&
            (to == nullptr || w.runs.size() < to->runs.size()))
          to = &w;
      }
      if (to == nullptr) break;
      waiting_.pop_front();
      if (to->runs.empty()) to->front_since = monotonic_ms();
      to->runs.push_back(handle);
      sends[static_cast<std::size_t>(to - workers_.data())] += requests_.at(handle);
    }
    bool sent_all = true;
    for (std::size_t i = 0; i < sends.size(); ++i) {
      if (sends[i].empty() || write_all(workers_[i].to, sends[i])) continue;
      workers_[i].lost = true;  // gone: its runs wait for another
      sent_all = false;
    }
    if (sent_all) return;
  }
}

void WorkerEngineRunner::drop_lost() {
  std::vector<Ending> endings;
  std::vector<std::string> reasons;
  for (Worker& w : workers_) {
    if (!w.lost) continue;
    // Its runs go back among the waiting ones, in the order of the starts.
    for (RunHandle run : w.runs) {
      waiting_.insert(std::lower_bound(waiting_.begin(), waiting_.end(), run), run);
      began_.erase(run);
    }
    close_fd(w.to);
    endings.push_back({w.pid, w.from, w.state != State::Starting});
    reasons.push_back(w.reason);
    w.from = -1;
  }
  if (endings.empty()) return;
  workers_.erase(
      std::remove_if(workers_.begin(), workers_.end(), [](const Worker& w) { return w.lost; }),
      workers_.end());
  end_processes(endings);
  for (std::size_t i = 0; i < endings.size(); ++i)
    last_loss_ = reasons[i].empty() ? ending_reason(endings[i].how) : reasons[i];
}

void WorkerEngineRunner::wait_round(int timeout_ms) {
  std::vector<int> fds;
  uint64_t now = monotonic_ms();
  for (const Worker& w : workers_) {
    fds.push_back(w.from);
    if (w.state != State::Starting || w.lost) continue;
    const uint64_t left = std::min<uint64_t>(w.ready_by > now ? w.ready_by - now : 0, INT_MAX);
    if (timeout_ms < 0 || left < static_cast<uint64_t>(timeout_ms))
      timeout_ms = static_cast<int>(left);
  }
  std::vector<bool> readable;
  wait_for_signals_or_input(fds, readable, timeout_ms);
  for (std::size_t i = 0; i < workers_.size(); ++i)
    if (readable[i]) read_from(workers_[i]);
  now = monotonic_ms();
  for (Worker& w : workers_) {
    if (w.state != State::Starting || w.lost || now < w.ready_by) continue;
    w.lost = true;
    w.reason =
        tr("l'ultimo non si e' detto pronto entro ") + std::to_string(ready_seconds_) + tr(" s");
  }
  dispatch();
}

void WorkerEngineRunner::end_every_worker() {
  std::vector<Ending> endings;
  for (Worker& w : workers_) {
    close_fd(w.to);
    endings.push_back({w.pid, w.from, w.state != State::Starting});
    w.from = -1;
  }
  workers_.clear();
  requests_.clear();
  waiting_.clear();
  ended_.clear();
  endings_.clear();
  failures_.clear();
  began_.clear();
  end_processes(endings);
}
