#pragma once
// What VORLANE and a worker (vorlane-worker) say to each other: VORLANE writes requests on the
// worker's standard input, the worker answers on its standard output.
//
// One message a line, its words separated by one space. A text is written LEN:BYTES (its
// length in decimal, a colon, then exactly that many bytes), so that it may hold any byte,
// blanks and line ends included; numbers are plain decimal.
//
// VORLANE to the worker:
//   run ID CAPTURE NARGS ARG... NENV ENV...
//       run the engine with the NARGS texts ARG as its arguments (the first is its name) and
//       the worker's environment with each of the NENV texts ENV (NAME=value, a NAME of at
//       least one byte) in place of its entry of that name; its standard output goes into the
//       file CAPTURE (a new file)
//   stop
//       stop the run under way, if there is one
// The worker to VORLANE:
//   ready 4     once, first: it is in the tournament's folder and speaks this protocol (4); a
//               worker of protocol 3 or later runs a DOS engine under DOSBox, one of protocol
//               2 or 1 does not, and is not taken for one
//   want N      (protocol 4, a DOS engine) it would hold N runs at once: those of the batch its
//               DOSBox runs and the next batch's; said after ready and whenever N changes
//   began ID    (protocol 4, a DOS engine) the engine of run ID has begun in its batch; said
//               of every run before its done
//   lines ID TEXT
//               (protocol 4, a DOS engine) the DOSBox of run ID failed before the run was seen
//               to end: TEXT is what it wrote last, each line ended by a line end (none when
//               it wrote nothing); said before that run's done
//   done ID exited N
//   done ID killed S
//               run ID has ended, its capture complete: its engine exited with status N, or
//               signal S ended it (a worker of protocol 1 says "done ID" alone: taken as
//               exited 0); a DOS engine's runs end in the order they were sent, and the began
//               of the next comes with the done of the one before
//   failed ID E run ID could not be started: E is the errno that kept it from starting
//   stopped     the answer to stop: no run is under way any more (a run that ended just
//               before it may still have been answered done)
// A worker runs one run at a time, and VORLANE sends run only to a worker that is ready and has
// answered the run before; but a worker of protocol 4 with a DOS engine is sent up to the runs
// it wants, runs them in batches in one DOSBox as VORLANE does here, and a stop stops them all.
// At the end of its input the worker stops its runs and ends. A request is at most
// kLongestRequest bytes, its line end included: far more than VORLANE's longest (an engine
// line of 123 characters, a capture name and two environment entries), so that a longer one
// is refused as soon as it shows rather than stored.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/command_line.h"
#include "platform/process.h"

/// The protocol a worker speaks, as it says in its ready answer.
constexpr uint64_t kWorkerProtocol = 4;
/// The oldest protocol of a worker that runs a DOS engine (under DOSBox).
constexpr uint64_t kOldestDosWorkerProtocol = 3;
/// The oldest protocol of a worker that runs a DOS engine's runs in batches.
constexpr uint64_t kOldestBatchingWorkerProtocol = 4;
/// The oldest protocol VORLANE still takes from a worker.
constexpr uint64_t kOldestWorkerProtocol = 1;
/// The most bytes a request may take, its line end included.
constexpr uint64_t kLongestRequest = 1u << 16;

/// A request to a worker.
struct WorkerRequest {
  enum class Kind { Run, Stop };
  Kind kind = Kind::Run;
  uint64_t id = 0;                       // run: its number, repeated in the answer
  std::string capture;                   // run: the file of its standard output
  std::vector<std::string> args;         // run: the engine's arguments, its name first
  std::vector<std::string> environment;  // run: NAME=value entries in place of the worker's
};

/// An answer from a worker.
struct WorkerAnswer {
  enum class Kind { Ready, Want, Began, Lines, Done, Failed, Stopped };
  Kind kind = Kind::Ready;
  uint64_t number = 0;    // ready: the protocol; want: the runs; began, done, failed: the run's id
  int error = 0;          // failed: the errno
  ProgramEnding ending;   // done: how the engine ended
  std::string text = {};  // lines: DOSBox's last lines, each ended by a line end
};

/// What the front of a buffer holds.
enum class Message {
  Complete,    // one message, now taken off the buffer
  Incomplete,  // the start of one: more bytes are needed
  Malformed,   // nothing this protocol says
};

/// The line of a run request.
std::string run_request(uint64_t id, const EngineRun& run, const std::string& capture);
/// The line of a stop request.
std::string stop_request();
/// The line of an answer.
std::string answer_line(const WorkerAnswer& answer);

/// Requests read piece by piece: the bytes not yet taken, and how far the request at their
/// front has been read, so that each byte is looked at once however small the pieces come.
struct RequestReading {
  std::string bytes;        // read and not yet taken as whole requests
  std::size_t at = 0;       // where the reading of the front request goes on
  int part = 0;             //   its next part
  uint64_t texts_left = 0;  //   the texts still to read of its list under way
  WorkerRequest request;    //   its parts read so far
};

/// Takes one request off the front of reading.bytes into request; Malformed also for a request
/// longer than kLongestRequest, as soon as its bytes or a length in it show that. The bytes are
/// left as they are unless a request is taken.
Message take_request(RequestReading& reading, WorkerRequest& request);
/// Takes one answer off the front of buffer into answer.
Message take_answer(std::string& buffer, WorkerAnswer& answer);
