/*
 * Checks the text protocol that carries engine runs to a worker and its answers back. Requests are
 * composed with run_request and stop_request and read with take_request; answers go through
 * answer_line and take_answer. A take call works on the front of a buffer: a complete message is
 * removed from it, an incomplete one is left to grow. The expected wire text is spelled out here,
 * so a change of format has to be made on the writing and the reading side together.
 */
#include "engine/worker_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

EngineRun run_of(std::vector<std::string> args, std::vector<std::string> environment) {
  EngineRun run;
  run.args = std::move(args);
  run.environment = std::move(environment);
  return run;
}

// Bytes read and nothing of them taken yet.
RequestReading reading_of(std::string bytes) {
  RequestReading reading;
  reading.bytes = std::move(bytes);
  return reading;
}

}  // namespace

// The number before a colon counts the bytes of the text after it, so -l200000 goes out as
// 8:-l200000. The bare 4 and 2 say how many arguments and how many environment entries follow,
// which is how the reader knows where one list ends and the next begins.
TEST(WorkerProtocol, ARunRequestIsOneLineOfLengthPrefixedTexts) {
  EngineRun run = run_of({"c", "-l200000", "-m10", "a.r"}, {"VORLANE_SEED=7", "VORLANE_RUN=12"});
  EXPECT_EQ(run_request(3, run, ".vorlane-runs.abc/5"),
            "run 3 19:.vorlane-runs.abc/5 4 1:c 8:-l200000 4:-m10 3:a.r 2 14:VORLANE_SEED=7 "
            "14:VORLANE_RUN=12\n");
  EXPECT_EQ(stop_request(), "stop\n");
}

TEST(WorkerProtocol, EveryByteOfARunComesBackAsItWent) {
  // Texts may hold the protocol's own separators. In the second case the line ends, colons and
  // digits inside a text must be covered by its length, because a reader that looked for the first
  // line end would cut the message short. Its id is 2 to the 64th less one, the largest that fits.
  struct Case {
    const char* title;
    uint64_t id;
    std::string capture;
    EngineRun run;
  } cases[] = {
      {"plain", 1, "L", run_of({"c", "-m01", "a.r", "b.r"}, {"VORLANE_RUN=0"})},
      {"blanks, line ends, colons and digits", 18446744073709551615u, "a b\nc",
       run_of({"c", "x y", "\n", "12:34", " 3:a", "\r\n\t"}, {"A=b c\nd"})},
      {"empty texts, no environment", 0, "", run_of({"", ""}, {})},
      {"no arguments", 9, "L", run_of({}, {"X="})},
      {"a byte above 127 and a nul", 5, std::string("\xff\0z", 3),
       run_of({std::string("\0", 1), "\xc3\xa8"}, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RequestReading reading = reading_of(run_request(c.id, c.run, c.capture));
    WorkerRequest request;
    ASSERT_EQ(take_request(reading, request), Message::Complete);
    EXPECT_TRUE(reading.bytes.empty());
    EXPECT_EQ(request.kind, WorkerRequest::Kind::Run);
    EXPECT_EQ(request.id, c.id);
    EXPECT_EQ(request.capture, c.capture);
    EXPECT_EQ(request.args, c.run.args);
    EXPECT_EQ(request.environment, c.run.environment);
  }
}

TEST(WorkerProtocol, EveryAnswerComesBackAsItWent) {
  const WorkerAnswer cases[] = {
      {WorkerAnswer::Kind::Ready, kWorkerProtocol, 0, {}},
      {WorkerAnswer::Kind::Want, 8, 0, {}},
      {WorkerAnswer::Kind::Began, 41, 0, {}},
      {WorkerAnswer::Kind::Lines, 41, 0, {}, "DOSBox version 0.74-3\nExit to error: SDL\n"},
      {WorkerAnswer::Kind::Lines, 41, 0, {}, ""},
      {WorkerAnswer::Kind::Done, 42, 0, {}},
      {WorkerAnswer::Kind::Done, 43, 0, {false, 1}},
      {WorkerAnswer::Kind::Done, 44, 0, {true, 11}},
      {WorkerAnswer::Kind::Failed, 7, 2, {}},
      {WorkerAnswer::Kind::Stopped, 0, 0, {}},
  };
  for (const WorkerAnswer& a : cases) {
    std::string buffer = answer_line(a);
    SCOPED_TRACE(buffer);
    WorkerAnswer back;
    ASSERT_EQ(take_answer(buffer, back), Message::Complete);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(back.kind, a.kind);
    EXPECT_EQ(back.number, a.number);
    EXPECT_EQ(back.error, a.error);
    EXPECT_EQ(back.ending.signalled, a.ending.signalled);
    EXPECT_EQ(back.ending.code, a.ending.code);
    EXPECT_EQ(back.text, a.text);
  }
  // The 4 counts a, the blank, b and the line end inside the text; the second line end closes the
  // message.
  EXPECT_EQ(answer_line({WorkerAnswer::Kind::Lines, 3, 0, {}, "a b\n"}), "lines 3 4:a b\n\n");
  EXPECT_EQ(answer_line({WorkerAnswer::Kind::Failed, 7, 2, {}}), "failed 7 2\n");
  EXPECT_EQ(answer_line({WorkerAnswer::Kind::Done, 9, 0, {}}), "done 9 exited 0\n");
  EXPECT_EQ(answer_line({WorkerAnswer::Kind::Done, 9, 0, {true, 6}}), "done 9 killed 6\n");
  EXPECT_EQ(answer_line({WorkerAnswer::Kind::Want, 8, 0, {}}), "want 8\n");
  EXPECT_EQ(answer_line({WorkerAnswer::Kind::Began, 9, 0, {}}), "began 9\n");
}

TEST(WorkerProtocol, AWorkerOfTheFirstProtocolSaysDoneWithoutTheEnding) {
  std::string buffer = "done 5\n";
  WorkerAnswer answer;
  // Stale values are put in first, so the checks below hold only if take_answer resets the ending
  // when the line leaves it out.
  answer.ending = {true, 9};
  ASSERT_EQ(take_answer(buffer, answer), Message::Complete);
  EXPECT_EQ(answer.kind, WorkerAnswer::Kind::Done);
  EXPECT_EQ(answer.number, 5u);
  EXPECT_FALSE(answer.ending.signalled);
  EXPECT_EQ(answer.ending.code, 0);
}

TEST(WorkerProtocol, EveryBeginningOfAMessageWaitsForTheRest) {
  const std::string requests =
      run_request(12, run_of({"c", "a b"}, {"X=1"}), "cap 1") + stop_request();
  for (std::size_t n = 0; n < requests.size(); ++n) {
    // The stop request is 5 bytes, so a cut at the size less 5 ends right after the run request.
    // That call would give Complete with nothing following, which fits neither path below.
    if (n == requests.size() - stop_request().size()) continue;  // the first one whole
    SCOPED_TRACE("request bytes " + std::to_string(n));
    RequestReading reading = reading_of(requests.substr(0, n));
    WorkerRequest request;
    Message first = take_request(reading, request);
    // Past that point the run request is whole and comes out first; the second call then sees 1 to
    // 4 bytes of the stop request.
    if (n > requests.size() - stop_request().size()) {
      EXPECT_EQ(first, Message::Complete);
      first = take_request(reading, request);
    }
    EXPECT_EQ(first, Message::Incomplete);
  }
  for (const std::string& line :
       {std::string("ready 1\n"), std::string("want 12\n"), std::string("began 3\n"),
        std::string("lines 3 4:a b\n\n"), std::string("failed 3 2\n"), std::string("stopped\n"),
        std::string("done 3 killed 11\n"), std::string("done 3 exited 0\n")}) {
    // Only the line end completes a line: "done 3 killed 1" must wait, since the next digit makes
    // it 11, and "done 3" must not pass for the short form without an ending.
    for (std::size_t n = 0; n < line.size(); ++n) {
      SCOPED_TRACE(line.substr(0, n));
      std::string buffer = line.substr(0, n);
      WorkerAnswer answer;
      EXPECT_EQ(take_answer(buffer, answer), Message::Incomplete);
      EXPECT_EQ(buffer, line.substr(0, n));
    }
  }
}

TEST(WorkerProtocol, MessagesInOneBufferAreTakenOneByOne) {
  std::string buffer = "done 1\ndone 2\nstopped\nready";
  WorkerAnswer answer;
  ASSERT_EQ(take_answer(buffer, answer), Message::Complete);
  EXPECT_EQ(answer.number, 1u);
  ASSERT_EQ(take_answer(buffer, answer), Message::Complete);
  EXPECT_EQ(answer.number, 2u);
  ASSERT_EQ(take_answer(buffer, answer), Message::Complete);
  EXPECT_EQ(answer.kind, WorkerAnswer::Kind::Stopped);
  EXPECT_EQ(take_answer(buffer, answer), Message::Incomplete);
  EXPECT_EQ(buffer, "ready");
}

TEST(WorkerProtocol, WhatTheProtocolDoesNotSayIsMalformed) {
  const char* requests[] = {
      "ran 1 1:L 0 0\n",                     // an unknown word
      "run  1 1:L 0 0\n",                    // two blanks
      "run 1 1;L 0 0\n",                     // no colon after a length
      "run x 1:L 0 0\n",                     // no number
      "run 1 2:L 0 0\n",                     // a length that takes the blank: then no count follows
      "run 1 1:L 1 1:c 0 x\n",               // something after the last text
      "run 1 1:L 0 0 \n",                    // a blank before the line end
      "run 18446744073709551616 1:L 0 0\n",  // an id past 64 bits
      "run 1 99999999:L 0 0\n",              // a text longer than any request
      "run 1 1:L 99999999 0\n",              // more texts than any request
      "run 000000000000000000001 1:L 0 0\n",  // more digits than any number has
      "run 1 1:L 0 1 4:PATH\n",               // an environment entry without '='
      "run 1 1:L 0 1 2:=x\n",                 // one without a name
      "stop now\n",
      "Stop\n",
      "\n",
  };
  for (const char* text : requests) {
    SCOPED_TRACE(text);
    RequestReading reading = reading_of(text);
    WorkerRequest request;
    EXPECT_EQ(take_request(reading, request), Message::Malformed);
    EXPECT_EQ(reading.bytes, text);
  }
  // 2147483648 is one more than a signed 32-bit integer holds. "done 1" may stand alone, but
  // whatever follows it has to be exited or killed with a number, and nothing after that.
  const char* answers[] = {
      "ready\n",
      "ready 1 \n",
      "done -1\n",
      "done 1 2\n",
      "failed 1\n",
      "failed 1 2147483648\n",
      "stopped 1\n",
      "hello\n",
      "\n",
      "done 1 killed\n",
      "done 1 exited x\n",
      "done 1 died 3\n",
      "done 1 exited 0 \n",
  };
  for (const char* text : answers) {
    SCOPED_TRACE(text);
    std::string buffer = text;
    WorkerAnswer answer;
    EXPECT_EQ(take_answer(buffer, answer), Message::Malformed);
  }
}

TEST(WorkerProtocol, RequestsInPiecesOfAnySizeAreTakenAsWhole) {
  const std::string requests =
      run_request(12, run_of({"c", "a b", std::string(5000, 'x')}, {"X=1", "Y=2 3"}), "cap 1") +
      stop_request() + run_request(13, run_of({}, {}), "L");
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    RequestReading reading;
    std::vector<WorkerRequest> taken;
    for (std::size_t at = 0; at < requests.size(); at += piece) {
      reading.bytes += requests.substr(at, piece);
      WorkerRequest request;
      Message message;
      // One piece can complete several requests. With pieces of 4096 the 5000 byte argument is
      // still open after the first, and the second piece finishes all three requests, so the
      // reading is drained until it stops giving Complete. Malformed ends the loop too, hence the
      // check after it.
      while ((message = take_request(reading, request)) == Message::Complete)
        taken.push_back(request);
      ASSERT_EQ(message, Message::Incomplete);
    }
    EXPECT_TRUE(reading.bytes.empty());
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].id, 12u);
    EXPECT_EQ(taken[0].capture, "cap 1");
    EXPECT_EQ(taken[0].args, (std::vector<std::string>{"c", "a b", std::string(5000, 'x')}));
    EXPECT_EQ(taken[0].environment, (std::vector<std::string>{"X=1", "Y=2 3"}));
    EXPECT_EQ(taken[1].kind, WorkerRequest::Kind::Stop);
    EXPECT_EQ(taken[2].id, 13u);
    EXPECT_TRUE(taken[2].args.empty());
  }
}

TEST(WorkerProtocol, ARequestPastTheLongestIsRefusedAsSoonAsThatShows) {
  // A run whose one argument makes the request exactly the longest there may be.
  const std::string frame = run_request(1, run_of({""}, {}), "L");
  const std::size_t room = kLongestRequest - frame.size();
  // The empty argument in frame is written "0:" with one digit, so a longer length prefix eats
  // into the room. With a room of 5000 the argument would get 4997 bytes: three digits more than
  // before plus 4997 make 5000.
  std::string argument(room - std::to_string(room).size() + 1, 'a');
  const std::string longest = run_request(1, run_of({argument}, {}), "L");
  // Guards the sum above, which takes the argument's length to have as many digits as room; a room
  // of 1000 would give 997 and end one byte short.
  ASSERT_EQ(longest.size(), kLongestRequest);
  RequestReading reading = reading_of(longest);
  WorkerRequest request;
  EXPECT_EQ(take_request(reading, request), Message::Complete);
  EXPECT_EQ(request.args, std::vector<std::string>{argument});
  struct Case {
    const char* title;
    std::string bytes;
  } cases[] = {
      {"one byte longer", run_request(1, run_of({argument + "a"}, {}), "L")},
      {"a length that leaves the request no room, before its bytes",
       "run 1 1:L 1 " + std::to_string(kLongestRequest) + ":"},
      {"as long as the longest, and its line end still to come",
       [&] {
         // Without its line end this still fills at least kLongestRequest bytes, so no byte to
         // come could make it an allowed request.
         std::string bytes = run_request(1, run_of({argument + "a"}, {}), "L");
         bytes.pop_back();
         return bytes;
       }()},
      {"texts of a byte past the longest, each of them whole",
       [] {
         // Each round adds four bytes, so the text stops at most four past the limit. No single
         // length is too great here; the sum of the texts has to be noticed.
         std::string bytes = "run 1 1:L 60000";
         while (bytes.size() <= kLongestRequest) bytes += " 1:a";
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RequestReading refused = reading_of(c.bytes);
    EXPECT_EQ(take_request(refused, request), Message::Malformed);
    EXPECT_EQ(refused.bytes, c.bytes);
  }
}
