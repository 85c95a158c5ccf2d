#include "engine/worker_protocol.h"

#include <climits>
#include <string_view>
#include <utility>

namespace {

// The most digits a number may have: those of the largest 64-bit value. Leading zeros count,
// so that no number is read over and over while its digits keep coming.
constexpr std::size_t kMostDigits = 20;

void add_text(std::string& line, const std::string& text) {
  line += ' ';
  line += std::to_string(text.size());
  line += ':';
  line += text;
}

// Reads a message from a buffer whose front is the message's start; the first shortfall or
// mismatch sticks.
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
      if (value > (highest - digit) / 10 || digits == kMostDigits) {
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
  // LEN:BYTES, ending within the first `room` bytes of the message.
  std::string text(uint64_t room) {
    const uint64_t length = number(room);
    expect(":");
    if (!ok()) return {};
    if (at > room || length > room - at) {
      mismatch();
      return {};
    }
    if (buffer.size() - at < length) {
      status = Message::Incomplete;
      return {};
    }
    std::string value = buffer.substr(at, length);
    at += length;
    return value;
  }
  // Takes what was read off the buffer when it makes a whole message.
  Message finish(std::string& owner) {
    if (ok()) owner.erase(0, at);
    return status;
  }
};

// The parts of a run request, in their order; a stop request is its first part alone.
enum Part { kWord, kId, kCapture, kArgCount, kArg, kEnvironmentCount, kEnvironment, kLineEnd };

// A NAME=value entry: anything else would match entries of the worker's that it does not name.
bool is_environment_entry(const std::string& entry) {
  const std::size_t equals = entry.find('=');
  return equals != std::string::npos && equals > 0;
}

// Reads the request's next part: true when that was its last.
bool read_part(Reader& in, RequestReading& reading) {
  WorkerRequest& read = reading.request;
  switch (reading.part) {
    case kWord:
      if (in.short_of_bytes()) return false;
      if (in.buffer[in.at] == 's') {
        in.expect("stop\n");
        read.kind = WorkerRequest::Kind::Stop;
        return true;
      }
      in.expect("run ");
      read.kind = WorkerRequest::Kind::Run;
      break;
    case kId:
      read.id = in.number(UINT64_MAX);
      in.expect(" ");
      break;
    case kCapture:
      read.capture = in.text(kLongestRequest);
      break;
    case kArgCount:
    case kEnvironmentCount:
      in.expect(" ");
      reading.texts_left = in.number(kLongestRequest);
      break;
    case kArg:
    case kEnvironment: {
      if (reading.texts_left == 0) break;
      in.expect(" ");
      std::string entry = in.text(kLongestRequest);
      if (!in.ok()) return false;
      if (reading.part == kEnvironment && !is_environment_entry(entry)) {
        in.mismatch();
        return false;
      }
      (reading.part == kArg ? read.args : read.environment).push_back(std::move(entry));
      --reading.texts_left;
      return false;  // the list's next text, or its end
    }
    default:
      in.expect("\n");
      return true;
  }
  if (in.ok()) ++reading.part;
  return false;
}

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
    case WorkerAnswer::Kind::Want:
      return "want " + std::to_string(answer.number) + "\n";
    case WorkerAnswer::Kind::Began:
      return "began " + std::to_string(answer.number) + "\n";
    case WorkerAnswer::Kind::Lines: {
      std::string line = "lines " + std::to_string(answer.number);
      add_text(line, answer.text);
      return line + '\n';
    }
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

Message take_request(RequestReading& reading, WorkerRequest& request) {
  Reader in{reading.bytes, reading.at};
  for (;;) {
    const bool last = read_part(in, reading);
    if (!in.ok()) break;
    // A part short of bytes is read again once they come, which costs a few digits at most:
    // a text waits for its bytes once its length is read.
    reading.at = in.at;
    if (last || in.at > kLongestRequest) break;
  }
  if (in.at > kLongestRequest ||
      (in.status == Message::Incomplete && reading.bytes.size() >= kLongestRequest))
    return Message::Malformed;
  if (in.status != Message::Complete) return in.status;
  request = std::move(reading.request);
  reading.bytes.erase(0, in.at);
  reading.at = 0;
  reading.part = kWord;
  reading.texts_left = 0;
  reading.request = WorkerRequest{};
  return Message::Complete;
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
    case 'w':
      in.expect("want ");
      read.kind = WorkerAnswer::Kind::Want;
      read.number = in.number(UINT64_MAX);
      break;
    case 'b':
      in.expect("began ");
      read.kind = WorkerAnswer::Kind::Began;
      read.number = in.number(UINT64_MAX);
      break;
    case 'l':
      in.expect("lines ");
      read.kind = WorkerAnswer::Kind::Lines;
      read.number = in.number(UINT64_MAX);
      in.expect(" ");
      read.text = in.text(kLongestRequest);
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
  if (status == Message::Complete) answer = std::move(read);
  return status;
}
