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
  // The launcher's second less its base: (seed x factor + run) mod 65536.
  const uint64_t factor = kRunSeedFactor;
  EXPECT_EQ(dos_clock_second(0, 0), 0u);
  EXPECT_EQ(dos_clock_second(0, 1), 1u);
  EXPECT_EQ(dos_clock_second(1, 0), factor);
  EXPECT_EQ(dos_clock_second(7, 100), (7u * factor + 100u) % 65536u);
  EXPECT_EQ(dos_clock_second(65535, 65535), (65535u * factor + 65535u) % 65536u);
  EXPECT_EQ(dos_clock_second(3, 65536 + 5), dos_clock_second(3, 5));  // the period of 65536
  std::set<uint32_t> seconds;
  for (uint64_t run = 0; run < 65536; ++run) seconds.insert(dos_clock_second(12345, run));
  EXPECT_EQ(seconds.size(), 65536u);  // every run of a period its own clock
}

TEST(DosboxBatch, EachRunSetsItsClockAndRunsTheEngineIntoItsCapture) {
  const std::vector<std::string> engine = {"c", "-l200000", "-m10", "a.r", "robots/b.r"};
  EXPECT_EQ(dos_run_lines(engine, "L", 42),
            "e:\\clock.com 42\r\nc.exe -l200000 -m10 a.r robots\\b.r < NUL > L\r\n");
  EXPECT_EQ(dos_run_lines(engine, "d:\\17", 0),
            "e:\\clock.com 0\r\nc.exe -l200000 -m10 a.r robots\\b.r < NUL > d:\\17\r\n");
}

TEST(DosboxArguments, MountTheFoldersAndRunTheBatch) {
  EXPECT_EQ(dosbox_arguments("/tmp/vd x", "", "B0.BAT"),
            (std::vector<std::string>{"dosbox", "-conf", "/tmp/vd x/dosbox.conf", "-c", "mount c .",
                                      "-c", "mount e \"/tmp/vd x\"", "-c", "e:\\B0.BAT"}));
  // Captures in the run folder: that folder is D:.
  EXPECT_EQ(dosbox_arguments("/p", ".vorlane-runs.abc123", "B12.BAT"),
            (std::vector<std::string>{"dosbox", "-conf", "/p/dosbox.conf", "-c", "mount c .", "-c",
                                      "mount d \".vorlane-runs.abc123\"", "-c", "mount e \"/p\"",
                                      "-c", "e:\\B12.BAT"}));
}
