#include "engine/dosbox_engine_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

class DosProgramCheck : public ScratchDirTest {};

void write_file(const std::string& name, const std::string& content) {
  std::ofstream(name, std::ios::binary) << content;
}

}  // namespace

TEST_F(DosProgramCheck, KnowsADosProgramByItsFirstTwoBytes) {
  struct Case {
    const char* content;
    bool dos;
  };
  const std::vector<Case> cases = {{"MZ\x90\x00rest", true},
                                   {"ZMxx", true},
                                   {"#!/bin/sh\n", false},
                                   {"\x7f"
                                    "ELF",
                                    false},
                                   {"M", false},
                                   {"", false},
                                   {"mz lower", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    write_file("crobots.exe", c.content);
    EXPECT_EQ(is_dos_program("crobots.exe"), c.dos);
  }
  EXPECT_FALSE(is_dos_program("missing.exe"));
}

TEST(DosClock, GivesConsecutiveRunsConsecutiveSecondsAndSeedsTheirOwnStart) {
  // The launcher's second less its base: (seed x 40503 + run) mod 65536.
  EXPECT_EQ(dos_clock_second(0, 0), 0u);
  EXPECT_EQ(dos_clock_second(0, 1), 1u);
  EXPECT_EQ(dos_clock_second(1, 0), 40503u);
  EXPECT_EQ(dos_clock_second(7, 100), (7u * 40503u + 100u) % 65536u);
  EXPECT_EQ(dos_clock_second(65535, 65535), (65535ull * 40503ull + 65535ull) % 65536ull);
  EXPECT_EQ(dos_clock_second(3, 65536 + 5), dos_clock_second(3, 5));  // the period of 65536
  std::set<uint32_t> seconds;
  for (uint64_t run = 0; run < 65536; ++run) seconds.insert(dos_clock_second(12345, run));
  EXPECT_EQ(seconds.size(), 65536u);  // every run of a period its own clock
}

TEST(DosboxArguments, MountTheFoldersSetTheClockAndRunTheEngineIntoTheCapture) {
  const std::vector<std::string> engine = {"c", "-l200000", "-m10", "a.r", "robots/b.r"};
  EXPECT_EQ(
      dosbox_arguments("/tmp/vd x", engine, "L", 42),
      (std::vector<std::string>{"dosbox", "-conf", "/tmp/vd x/dosbox.conf", "-c", "mount c .", "-c",
                                "mount e \"/tmp/vd x\"", "-c", "c:", "-c", "e:\\clock.com 42", "-c",
                                "c.exe -l200000 -m10 a.r robots\\b.r < NUL > L", "-c", "exit"}));
  // A capture in the run folder: that folder is D:.
  EXPECT_EQ(dosbox_arguments("/p", engine, ".vorlane-runs.abc123/17", 0),
            (std::vector<std::string>{"dosbox", "-conf", "/p/dosbox.conf", "-c", "mount c .", "-c",
                                      "mount d \".vorlane-runs.abc123\"", "-c", "mount e \"/p\"",
                                      "-c", "c:", "-c", "e:\\clock.com 0", "-c",
                                      "c.exe -l200000 -m10 a.r robots\\b.r < NUL > d:\\17", "-c",
                                      "exit"}));
}
