#include "results/match_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "support/scratch.h"

namespace {

/// Every test runs in a fresh scratch directory.
class MatchLogTest : public ScratchDirTest {};

TEST_F(MatchLogTest, NewLogStartsWithItsHeader) {
  struct Case {
    const char* name;
    const ModeProfile* profile;
    uint32_t encounters;
    int16_t matches;
    int16_t repetitions;
    const char* header;
  } cases[] = {
      {"five robots, 10 matches", &kFourRobotMode, 5, 10, 1,
       "Torneo gestito da VORLANE v4.6 di Varnesko\nNumero incontri=50\n"},
      {"the same with repeat runs", &kFourRobotMode, 5, 1, 10,
       "Torneo gestito da VORLANE v4.6 di Varnesko\nNumero incontri=50\n"},
      {"face to face", &kFaceToFaceMode, 10, 3, 1,
       "Torneo gestito da VORLANE v4.6 di Varnesko\nNumero incontri=30\n"},
      {"past 32 bits", &kFourRobotMode, 200000, 32767, 1,
       "Torneo gestito da VORLANE v4.6 di Varnesko\nNumero incontri=6553400000\n"},
      {"no encounters", &kFourRobotMode, 0, 10, 1,
       "Torneo gestito da VORLANE v4.6 di Varnesko\nNumero incontri=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_whole(c.profile->log_file, "an old log, replaced\n");
    Tournament t;
    t.log_mode = LogMode::New;
    t.encounter_count = c.encounters;
    t.matches_per_encounter = c.matches;
    t.repetitions = c.repetitions;
    open_match_log(t, *c.profile);
    ASSERT_NE(t.log, nullptr);
    // The header is on disk before the first run.
    EXPECT_EQ(read_whole(c.profile->log_file), c.header);
    close_match_log(t);
    EXPECT_EQ(t.log, nullptr);
    close_match_log(t);  // a second close is harmless
    EXPECT_EQ(read_whole(c.profile->log_file), c.header);
  }
}

TEST_F(MatchLogTest, CapturesAreCopiedExactly) {
  std::string every_byte;
  for (int i = 0; i < 200000; ++i) every_byte += static_cast<char>(i * 7 % 256);
  struct Case {
    const char* name;
    LogMode mode;
    std::string before;  // the log file before it is opened
    std::string first, second;
    std::string after;  // the log after both runs
  } cases[] = {
      {"new log", LogMode::New, "", "run 1\n", "run 2\n",
       "Torneo gestito da VORLANE v4.6 di Varnesko\nNumero incontri=40\nrun 1\nrun 2\n"},
      {"appended log adds no header", LogMode::Append, "head\nold run\n", "run 1\n", "run 2\n",
       "head\nold run\nrun 1\nrun 2\n"},
      {"appended log created when missing", LogMode::Append, "", "a", "b", "ab"},
      {"zero-byte capture adds nothing", LogMode::Append, "x", "", "", "x"},
      {"CR LF kept", LogMode::Append, "", "w=1\r\nt=0\r\n", "\r\n\x1a", "w=1\r\nt=0\r\n\r\n\x1a"},
      {"captures larger than a block", LogMode::Append, "", every_byte, every_byte.substr(1),
       every_byte + every_byte.substr(1)},
  };
  // A capture holding a NUL byte.
  cases[4].second.push_back('\0');
  cases[4].second += "z";
  cases[4].after += std::string(1, '\0') + "z";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("torneo.log");
    if (!c.before.empty()) write_whole("torneo.log", c.before);
    Tournament t;
    t.log_mode = c.mode;
    t.encounter_count = 4;
    t.matches_per_encounter = 10;
    open_match_log(t, kFourRobotMode);
    write_whole("L", c.first);
    append_capture_to_log(t);
    write_whole("L", c.second);
    append_capture_to_log(t);
    // What the buffer holds reaches the file when it is flushed, as for the counter.
    EXPECT_TRUE(flush_match_log(t));
    EXPECT_EQ(read_whole("torneo.log"), c.after);
    close_match_log(t);
    EXPECT_EQ(read_whole("torneo.log"), c.after);
    EXPECT_EQ(read_whole("L"), c.second);
  }
}

TEST_F(MatchLogTest, FailuresStopTheTournament) {
  struct Case {
    const char* name;
    std::function<void(Tournament&)> act;
    const char* message;
    LogMode log_mode_after;
  } cases[] = {
      {"log cannot be created",
       [](Tournament& t) {
         std::filesystem::create_directory("torneo.log");
         t.log_mode = LogMode::New;
         open_match_log(t, kFourRobotMode);
       },
       "Non riesco a creare il file di log.\nTORNEO.LOG: e' una cartella\n", LogMode::Off},
      {"log cannot be opened for appending",
       [](Tournament& t) {
         std::filesystem::create_directory("torneo.log");
         t.log_mode = LogMode::Append;
         open_match_log(t, kFourRobotMode);
       },
       "Non riesco a creare il file di log.\nTORNEO.LOG: e' una cartella\n", LogMode::Off},
      {"capture missing",
       [](Tournament& t) {
         t.log_mode = LogMode::New;
         open_match_log(t, kFourRobotMode);
         std::remove("L");
         append_capture_to_log(t);
       },
       "Errore nel caricamento di L\nL: file o cartella inesistente\n", LogMode::New},
      {"log cannot be written",
       [](Tournament& t) {
         t.log_mode = LogMode::New;
         t.log = std::fopen("/dev/full", "wb");
         write_whole("L", std::string(100000, 'r'));  // more than the buffer holds
         append_capture_to_log(t);
       },
       "Errore nella scrittura del log\n", LogMode::New},
      {"log cannot be written when the counter is about to read it",
       [](Tournament& t) {
         t.log_mode = LogMode::New;
         t.log = std::fopen("/dev/full", "wb");
         t.counter_command = "touch counter-ran";
         append_to_log(t, "a short run\n", 12);
         run_counter_command(t);
       },
       "Errore nella scrittura del log\n", LogMode::New},
      {"log cannot be written at its close",
       [](Tournament& t) {
         t.log_mode = LogMode::New;
         t.log = std::fopen("/dev/full", "wb");
         append_to_log(t, "a short run\n", 12);
         close_match_log(t);
       },
       "Errore nella scrittura del log\n", LogMode::New},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("torneo.log");
    write_whole("c.exe", "engine");
    Tournament t;
    int status;
    std::string out = run_captured([&] { c.act(t); }, status);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(out, c.message);
    EXPECT_EQ(t.log_mode, c.log_mode_after);
    EXPECT_EQ(t.log, nullptr);
    EXPECT_FALSE(exists("c.exe"));
    EXPECT_FALSE(exists("counter-ran"));
  }
}

TEST_F(MatchLogTest, ResumedLogCheck) {
  struct Case {
    const char* name;
    const ModeProfile* profile;
    bool log_present;
    std::string keys;
    int status;
    LogMode log_mode;
    bool engine_kept;
  } cases[] = {
      {"log present", &kFourRobotMode, true, "x", -1, LogMode::Append, true},
      {"missing, S goes on without", &kFourRobotMode, false, "S", -1, LogMode::Off, true},
      {"missing, s goes on without", &kFaceToFaceMode, false, "s", -1, LogMode::Off, true},
      {"missing, another key stops", &kFourRobotMode, false, "q", 255, LogMode::Append, false},
      {"missing, end of input stops", &kFaceToFaceMode, false, "", 255, LogMode::Append, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(c.profile->log_file);
    if (c.log_present) write_whole(c.profile->log_file, "log\n");
    write_whole("c.exe", "engine");
    write_whole(c.profile->save_file, "saved\n");
    StdinBytes keys(c.keys);
    Tournament t;
    t.log_mode = LogMode::Append;
    int status;
    std::string out = run_captured([&] { check_resumed_log(t, *c.profile); }, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.log_present ? "" : c.profile->missing_log_message);
    EXPECT_EQ(t.log_mode, c.log_mode);
    EXPECT_EQ(exists(c.profile->log_file), c.log_present);
    EXPECT_EQ(exists("c.exe"), c.engine_kept);
    EXPECT_EQ(read_whole(c.profile->save_file), "saved\n");
  }
}

TEST_F(MatchLogTest, ResumedLogIsCutBackToTheSavePoint) {
  const std::string log = "head\nrun 1\nrun 2\n";
  struct Case {
    const char* name;
    const ModeProfile* profile;
    long long recorded;  // the save's log length; -1 none
    int status;
    std::string after;
    std::string out;
  } cases[] = {
      {"runs after the save point cut off", &kFourRobotMode, 11, -1, "head\nrun 1\n", ""},
      {"face to face", &kFaceToFaceMode, 5, -1, "head\n", ""},
      {"already at the save point", &kFourRobotMode, 17, -1, log, ""},
      {"cut to nothing", &kFourRobotMode, 0, -1, "", ""},
      {"no length recorded: kept whole", &kFourRobotMode, -1, -1, log, ""},
      {"shorter than recorded: refused", &kFourRobotMode, 18, 255, log,
       "Il file TORNEO.LOG e' piu' corto di quanto registrato nel salvataggio (17 byte invece di "
       "18): impossibile riprendere il torneo\n"},
      {"face to face, refused", &kFaceToFaceMode, 1000000, 255, log,
       "Il file F2F.LOG e' piu' corto di quanto registrato nel salvataggio (17 byte invece di "
       "1000000): impossibile riprendere il torneo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_whole(c.profile->log_file, log);
    write_whole("c.exe", "engine");
    write_whole(c.profile->save_file, "saved\n");
    StdinBytes keys("x");
    Tournament t;
    t.log_mode = LogMode::Append;
    t.resumed_log_length = c.recorded;
    int status;
    std::string out = run_captured([&] { check_resumed_log(t, *c.profile); }, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(read_whole(c.profile->log_file), c.after);
    EXPECT_EQ(exists("c.exe"), c.status != 255);
    EXPECT_EQ(read_whole(c.profile->save_file), "saved\n");
    EXPECT_EQ(t.log, nullptr);
  }
}

TEST_F(MatchLogTest, MissingLogWithARecordedLengthIsAskedAbout) {
  write_whole("c.exe", "engine");
  StdinBytes keys("S");
  Tournament t;
  t.log_mode = LogMode::Append;
  t.resumed_log_length = 40;
  int status;
  std::string out = run_captured([&] { check_resumed_log(t, kFourRobotMode); }, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(out, kFourRobotMode.missing_log_message);
  EXPECT_EQ(t.log_mode, LogMode::Off);
  EXPECT_FALSE(exists("torneo.log"));
}

TEST_F(MatchLogTest, CounterSeesTheWholeLog) {
  Tournament t;
  t.log_mode = LogMode::New;
  t.encounter_count = 2;
  t.matches_per_encounter = 1;
  t.counter_command = "wc -c < torneo.log >> sizes";
  open_match_log(t, kFourRobotMode);
  const std::string header = "Torneo gestito da VORLANE v4.6 di Varnesko\nNumero incontri=2\n";
  write_whole("L", std::string(100000, 'r'));
  append_capture_to_log(t);
  run_counter_command(t);
  write_whole("L", "second run\r\n");
  append_capture_to_log(t);
  run_counter_command(t);
  close_match_log(t);
  std::istringstream sizes(read_whole("sizes"));
  long first = 0, second = 0;
  sizes >> first >> second;
  EXPECT_EQ(first, static_cast<long>(header.size() + 100000));
  EXPECT_EQ(second, first + 12);
}

TEST_F(MatchLogTest, CounterCommandsThatCannotRunAreIgnored) {
  struct Case {
    const char* name;
    const char* command;
  } cases[] = {
      {"no counter", ""},
      {"missing program", "./no_such_counter torneo.log 2>/dev/null"},
      {"failing program", "exit 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t;
    t.counter_command = c.command;
    EXPECT_NO_THROW(run_counter_command(t));
    EXPECT_EQ(t.counter_command, c.command);
  }
}

}  // namespace
