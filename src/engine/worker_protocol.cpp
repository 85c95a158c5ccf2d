#include "engine/worker_protocol.h"

#include <climits>
#include <string_view>
#include <utility>

namespace {

// Bounds past which a message is taken as garbage rather than waited for.
constexpr uint64_t kLongestText = 1u << 20;
constexpr uint64_t kMostTexts = 1u << 16;

void add_text(std::string& line, const std::string& text) {
  line += ' ';
  line += std::to_string(text.size());
  line += ':';
  line += text;
}

// Reads a message from the front of a buffer; the first shortfall or mismatch sticks.
struct Reader {
  const std::string& buffer;
  std::size_t at = 0;
  Message status = Message::Complete;

  bool ok() const { return status == Message::Complete; }
  bool short_of_bytes() {
    if (at < buffer.size()) return false;
    if (ok()) status = Message::Incomplete;
    return true;
  }
  void mismatch() {
    if (ok()) status = Message::Malformed;
  }
  // Exactly these bytes.
  void expect(std::string_view bytes) {
    for (char c : bytes) {
      if (!ok() || short_of_bytes()) return;
      if (buffer[at] != c) return mismatch();
      ++at;
    }
  }
  // Decimal digits, at least one, up to highest; the byte after them must be there.
  uint64_t number(uint64_t highest) {
    uint64_t value = 0;
    std::size_t digits = 0;
    for (;;) {
      if (!ok() || short_of_bytes()) return 0;
      const char c = buffer[at];
      if (c < '0' || c > '9') break;
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      if (value > (highest - digit) / 10) {
        mismatch();
        return 0;
      }
      value = value * 10 + digit;
      ++digits;
      ++at;
    }
    if (digits == 0) mismatch();
    return value;
  }
  // LEN:BYTES.
  std::string text() {
    const uint64_t length = number(kLongestText);
    expect(":");
    if (!ok()) return {};
    if (buffer.size() - at < length) {
      status = Message::Incomplete;
      return {};
    }
    std::string value = buffer.substr(at, length);
    at += length;
    return value;
  }
  // NTEXTS then each text, every one after a space.
  std::vector<std::string> texts() {
    expect(" ");
    const uint64_t count = number(kMostTexts);
    std::vector<std::string> values;
    for (uint64_t i = 0; i < count && ok(); ++i) {
      expect(" ");
      values.push_back(text());
    }
    return values;
  }
  // Takes what was read off the buffer when it makes a whole message.
  Message finish(std::string& owner) {
    if (ok()) owner.erase(0, at);
    return status;
  }
};

}  // namespace

std::string run_request(uint64_t id, const EngineRun& run, const std::string& capture) {
  std::string line = "run " + std::to_string(id);
  add_text(line, capture);
  line += ' ' + std::to_string(run.args.size());
  for (const std::string& arg : run.args) add_text(line, arg);
  line += ' ' + std::to_string(run.environment.size());
  for (const std::string& entry : run.environment) add_text(line, entry);
  return line + '\n';
}

std::string stop_request() { return "stop\n"; }

std::string answer_line(const WorkerAnswer& answer) {
  switch (answer.kind) {
    case WorkerAnswer::Kind::Ready:
      return "ready " + std::to_string(answer.number) + "\n";
    case WorkerAnswer::Kind::Done:
      return "done " + std::to_string(answer.number) +
             (answer.ending.signalled ? " killed " : " exited ") +
             std::to_string(answer.ending.code) + "\n";
    case WorkerAnswer::Kind::Failed:
      return "failed " + std::to_string(answer.number) + " " + std::to_string(answer.error) + "\n";
    case WorkerAnswer::Kind::Stopped:
      break;
  }
  return "stopped\n";
}

Message take_request(std::string& buffer, WorkerRequest& request) {
  Reader in{buffer};
  if (in.short_of_bytes()) return in.status;
  WorkerRequest read;
  if (buffer[0] == 's') {
    in.expect("stop\n");
    read.kind = WorkerRequest::Kind::Stop;
  } else {
    in.expect("run ");
    read.kind = WorkerRequest::Kind::Run;
    read.id = in.number(UINT64_MAX);
    in.expect(" ");
    read.capture = in.text();
    read.args = in.texts();
    read.environment = in.texts();
    in.expect("\n");
  }
  const Message status = in.finish(buffer);
  if (status == Message::Complete) request = std::move(read);
  return status;
}

Message take_answer(std::string& buffer, WorkerAnswer& answer) {
  Reader in{buffer};
  if (in.short_of_bytes()) return in.status;
  WorkerAnswer read;
  switch (buffer[0]) {
    case 'r':
      in.expect("ready ");
      read.kind = WorkerAnswer::Kind::Ready;
      read.number = in.number(UINT64_MAX);
      break;
    case 'd':
      in.expect("done ");
      read.kind = WorkerAnswer::Kind::Done;
      read.number = in.number(UINT64_MAX);
      // How the engine ended; a worker of the first protocol does not say.
      if (in.ok() && !in.short_of_bytes() && buffer[in.at] == ' ') {
        in.expect(" ");
        if (in.ok() && !in.short_of_bytes() && buffer[in.at] == 'k') {
          in.expect("killed ");
          read.ending.signalled = true;
        } else {
          in.expect("exited ");
        }
        read.ending.code = static_cast<int>(in.number(INT_MAX));
      }
      break;
    case 'f':
      in.expect("failed ");
      read.kind = WorkerAnswer::Kind::Failed;
      read.number = in.number(UINT64_MAX);
      in.expect(" ");
      read.error = static_cast<int>(in.number(INT_MAX));
      break;
    default:
      in.expect("stopped");
      read.kind = WorkerAnswer::Kind::Stopped;
      break;
  }
  in.expect("\n");
  const Message status = in.finish(buffer);
  if (status == Message::Complete) answer = read;
  return status;
}
