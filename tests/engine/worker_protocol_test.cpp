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

}  // namespace

TEST(WorkerProtocol, ARunRequestIsOneLineOfLengthPrefixedTexts) {
  EngineRun run = run_of({"c", "-l200000", "-m10", "a.r"}, {"VORLANE_SEED=7", "VORLANE_RUN=12"});
  EXPECT_EQ(run_request(3, run, ".vorlane-runs.abc/5"),
            "run 3 19:.vorlane-runs.abc/5 4 1:c 8:-l200000 4:-m10 3:a.r 2 14:VORLANE_SEED=7 "
            "14:VORLANE_RUN=12\n");
  EXPECT_EQ(stop_request(), "stop\n");
}

TEST(WorkerProtocol, EveryByteOfARunComesBackAsItWent) {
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
    std::string buffer = run_request(c.id, c.run, c.capture);
    WorkerRequest request;
    ASSERT_EQ(take_request(buffer, request), Message::Complete);
    EXPECT_TRUE(buffer.empty());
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
  }
  EXPECT_EQ(answer_line({WorkerAnswer::Kind::Failed, 7, 2, {}}), "failed 7 2\n");
  EXPECT_EQ(answer_line({WorkerAnswer::Kind::Done, 9, 0, {}}), "done 9 exited 0\n");
  EXPECT_EQ(answer_line({WorkerAnswer::Kind::Done, 9, 0, {true, 6}}), "done 9 killed 6\n");
}

TEST(WorkerProtocol, AWorkerOfTheFirstProtocolSaysDoneWithoutTheEnding) {
  std::string buffer = "done 5\n";
  WorkerAnswer answer;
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
    if (n == requests.size() - stop_request().size()) continue;  // the first one whole
    SCOPED_TRACE("request bytes " + std::to_string(n));
    std::string buffer = requests.substr(0, n);
    WorkerRequest request;
    Message first = take_request(buffer, request);
    if (n > requests.size() - stop_request().size()) {
      EXPECT_EQ(first, Message::Complete);
      first = take_request(buffer, request);
    }
    EXPECT_EQ(first, Message::Incomplete);
  }
  for (const std::string& line :
       {std::string("ready 1\n"), std::string("failed 3 2\n"), std::string("stopped\n"),
        std::string("done 3 killed 11\n"), std::string("done 3 exited 0\n")}) {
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
      "stop now\n",
      "Stop\n",
      "\n",
  };
  for (const char* text : requests) {
    SCOPED_TRACE(text);
    std::string buffer = text;
    WorkerRequest request;
    EXPECT_EQ(take_request(buffer, request), Message::Malformed);
    EXPECT_EQ(buffer, text);
  }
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
