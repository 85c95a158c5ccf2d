#include "tournament/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/scratch.h"
#include "support/usage_screen.h"

namespace {

/// Runs in a scratch directory holding a c.exe the usage screen must leave alone.
class Usage : public ScratchDirTest {};

TEST_F(Usage, ShowsBothPagesAndEndsWith255) {
  // Keys come from an input at its end: the key wait returns at once.
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  write_whole("c.exe", "");

  int status = -1;
  std::string out = run_captured(show_usage, status);

  EXPECT_EQ(status, 255);
  EXPECT_EQ(out, kUsageScreen);
  EXPECT_TRUE(std::filesystem::exists("c.exe")) << "the usage screen deletes nothing";
}

}  // namespace
