#include "tournament/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/exit.h"
#include "support/usage_screen.h"

namespace {

TEST(Usage, ShowsBothPagesAndEndsWith255) {
  // Keys come from an input at its end: the key wait returns at once.
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  const std::filesystem::path home = std::filesystem::current_path();
  char pattern[] = "/tmp/usage_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::current_path(pattern);
  std::FILE* exe = std::fopen("c.exe", "wb");
  ASSERT_NE(exe, nullptr);
  std::fclose(exe);

  int status = -1;
  testing::internal::CaptureStdout();
  try {
    show_usage();
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  std::string out = testing::internal::GetCapturedStdout();
  bool exe_kept = std::filesystem::exists("c.exe");
  std::filesystem::current_path(home);
  std::filesystem::remove_all(pattern);

  EXPECT_EQ(status, 255);
  EXPECT_EQ(out, kUsageScreen);
  EXPECT_TRUE(exe_kept) << "the usage screen deletes nothing";
}

}  // namespace
