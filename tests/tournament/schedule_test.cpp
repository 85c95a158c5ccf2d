#include "tournament/schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/random.h"
#include "support/scratch.h"
#include "support/usage_screen.h"

namespace {

using Groups = std::vector<std::vector<uint8_t>>;

/// Every strictly ascending G-tuple of 0..n-1 with its first member below limit, found by
/// counting through all n^G tuples, so in lexicographic order.
Groups ascending_groups(int n, int g, int limit) {
  Groups groups;
  if (n <= 0) return groups;
  std::vector<int> digits(g, 0);
  while (true) {
    bool ascending = digits[0] < limit;
    for (int s = 1; s < g && ascending; ++s) ascending = digits[s - 1] < digits[s];
    if (ascending) groups.emplace_back(digits.begin(), digits.end());
    int s = g - 1;
    while (s >= 0 && ++digits[s] == n) digits[s--] = 0;
    if (s < 0) break;
  }
  return groups;
}

/// The encounters held in the schedule.
Groups groups_of(const Tournament& t, int g) {
  Groups groups;
  for (uint32_t k = 0; k < t.encounter_count; ++k)
    groups.emplace_back(t.schedule.begin() + k * g, t.schedule.begin() + (k + 1) * g);
  return groups;
}

/// A record as start-up leaves it, with n robots and limit L.
Tournament with_robots(int n, int limit) {
  Tournament t;
  t.schedule.assign(42505, 0);
  t.robot_count = static_cast<int16_t>(n);
  t.limit_first = static_cast<int16_t>(limit);
  return t;
}

/// The test's own copy of the generator: state * 22695477 + 1, bits 16 to 30.
struct Generator {
  uint32_t state;
  int draw() {
    state = state * 22695477u + 1u;
    return static_cast<int>((state >> 16) & 0x7fff);
  }
};

TEST(Schedule, GeneratesEveryAdmittedGroupInOrder) {
  struct Case {
    const char* name;
    const ModeProfile* profile;
    int n, limit;
    uint32_t count;
  } cases[] = {
      {"24 robots fill the table", &kFourRobotMode, 24, 24, 10626},
      {"L=1 with the -r robot: groups holding entry 0", &kFourRobotMode, 10, 1, 9 * 8 * 7 / 6},
      {"L=1 face to face", &kFaceToFaceMode, 10, 1, 9},
      {"25 robots, L=24: past the first table", &kFourRobotMode, 25, 24, 12650},
      {"25 robots, L=9", &kFourRobotMode, 25, 9, 10830},
      {"face to face, all pairs", &kFaceToFaceMode, 24, 24, 276},
      {"face to face, 256 robots", &kFaceToFaceMode, 256, 256, 32640},
      {"fewer robots than seats", &kFourRobotMode, 3, 3, 0},
      {"one robot face to face", &kFaceToFaceMode, 1, 1, 0},
      {"exactly four robots", &kFourRobotMode, 4, 4, 1},
      {"a negative limit", &kFourRobotMode, 6, -2, 0},
      {"a negative count", &kFaceToFaceMode, -3, -3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int g = c.profile->group_size;
    Tournament t = with_robots(c.n, c.limit);
    build_schedule(t, *c.profile);
    EXPECT_EQ(t.encounter_count, c.count);
    ASSERT_GE(t.schedule.size(), static_cast<std::size_t>(t.encounter_count) * g);
    EXPECT_EQ(groups_of(t, g), ascending_groups(c.n, g, c.limit));
    if (!c.profile->face_to_face) {
      EXPECT_EQ(four_robot_encounters(c.n, c.limit), t.encounter_count);
    }
  }
}

TEST(Schedule, OrderedBeginsWithTheLowestGroups) {
  Tournament t = with_robots(6, 6);
  build_schedule(t, kFourRobotMode);
  const Groups first = {{0, 1, 2, 3}, {0, 1, 2, 4}, {0, 1, 2, 5}, {0, 1, 3, 4}, {0, 1, 3, 5}};
  Groups got = groups_of(t, 4);
  got.resize(first.size());
  EXPECT_EQ(got, first);
}

TEST(Schedule, ClosedFormCount) {
  struct Case {
    int n, limit;
    uint32_t count;
  } cases[] = {
      {24, 24, 10626},   {25, 24, 12650}, {25, 25, 12650},
      {25, 9, 10830},    {10, 1, 84},     {256, 256, 174792640},  // C(256, 4)
      {256, 1, 2731135},                                          // C(255, 3)
      {3, 3, 0},         {5, 0, 0},       {5, -1, 0},
      {5, 9, 5},         {0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " robots, L=" + std::to_string(c.limit));
    EXPECT_EQ(four_robot_encounters(c.n, c.limit), c.count);
  }
}

TEST(Schedule, ShuffleFollowsTheDrawFormula) {
  struct Case {
    const char* name;
    const ModeProfile* profile;
    int n;
    uint32_t seed;
  } cases[] = {
      {"four robots", &kFourRobotMode, 9, 12345},
      {"face to face", &kFaceToFaceMode, 12, 1},
      // 487635 encounters: r * (count - i) needs more than 32 bits.
      {"a schedule past 16 bits", &kFourRobotMode, 60, 0xbeef},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t g = c.profile->group_size;
    Tournament t = with_robots(c.n, c.n);
    build_schedule(t, *c.profile);
    const std::vector<uint8_t> ordered(t.schedule.begin(),
                                       t.schedule.begin() + t.encounter_count * g);
    std::vector<uint8_t> expected = ordered;
    Generator gen{c.seed};
    const uint64_t count = t.encounter_count;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t j = i + (static_cast<uint64_t>(gen.draw()) * (count - i)) / 32768;
      ASSERT_LT(j, count);
      std::swap_ranges(expected.begin() + i * g, expected.begin() + (i + 1) * g,
                       expected.begin() + j * g);
    }
    random_seed(c.seed);
    shuffle_schedule(t, *c.profile);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), t.schedule.begin()));
    EXPECT_NE(expected, ordered);
  }
}

TEST(Schedule, SeatShuffleDrawsFromAllSeats) {
  struct Case {
    const char* name;
    const ModeProfile* profile;
    uint32_t seed;
  } cases[] = {
      {"four seats", &kFourRobotMode, 777},
      {"four seats, another seed", &kFourRobotMode, 31337},
      {"two seats", &kFaceToFaceMode, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int g = c.profile->group_size;
    Tournament t = with_robots(6, 6);
    build_schedule(t, *c.profile);
    const uint32_t k = 2;
    std::vector<uint8_t> before(t.schedule.begin(), t.schedule.end());
    std::vector<uint8_t> expected = before;
    Generator gen{c.seed};
    for (int s = 0; s < g; ++s) {
      int other = gen.draw() * g / 32768;
      std::swap(expected[k * g + s], expected[k * g + other]);
    }
    random_seed(c.seed);
    shuffle_seats(t, k, *c.profile);
    EXPECT_EQ(t.schedule, expected) << "only encounter 2 changes, as the formula says";
  }
}

TEST(Schedule, SwapExchangesWholeEncounters) {
  Tournament t = with_robots(5, 5);
  build_schedule(t, kFourRobotMode);  // (0,1,2,3) (0,1,2,4) (0,1,3,4) (0,2,3,4) (1,2,3,4)
  swap_encounters(t, 0, 4, kFourRobotMode);
  swap_encounters(t, 1, 1, kFourRobotMode);
  const Groups expected = {{1, 2, 3, 4}, {0, 1, 2, 4}, {0, 1, 3, 4}, {0, 2, 3, 4}, {0, 1, 2, 3}};
  EXPECT_EQ(groups_of(t, 4), expected);
}

/// Runs a test in a fresh scratch directory and comes back afterwards.
class NewTournament : public ScratchDirTest {};

TEST_F(NewTournament, ReadsZeroesBuildsAndLeavesOldScoresForLater) {
  struct Case {
    const char* name;
    std::string command_file;
    const ModeProfile* profile;
    bool ordered;
  } cases[] = {
      {"ordered", "5\n10\na b c d e\nO\n", &kFourRobotMode, true},
      {"shuffled", "5\r\n10\r\na b c d e\r\n", &kFourRobotMode, false},
      {"face to face, shuffled", "6 3 a b c d e f", &kFaceToFaceMode, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int g = c.profile->group_size;
    write_whole("mio.txt", c.command_file);
    for (const char* results :
         {"scores.txt", "scores.html", "scores.csv", "scores-pairs.html", "scores-pairs.csv"})
      write_whole(results, "old results\n");
    for (const char* robot : {"a", "b", "c", "d", "e", "f"}) write_whole(robot, "robot\n");
    Tournament t;
    t.schedule.assign(42505, 0);
    for (ScoreEntry& e : t.scoreboard) e = {7, 3, 2};
    new_tournament(t, *c.profile, "mio.txt");

    // They are put away later, once the start has passed its checks.
    for (const char* results :
         {"scores.txt", "scores.html", "scores.csv", "scores-pairs.html", "scores-pairs.csv"})
      EXPECT_EQ(read_whole(results), "old results\n") << results;
    EXPECT_TRUE(std::filesystem::exists("mio.txt"));
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE("score entry " + std::to_string(i));
      ScoreEntry want = i < t.robot_count ? ScoreEntry{} : ScoreEntry{7, 3, 2};
      EXPECT_EQ(t.scoreboard[i].games, want.games);
      EXPECT_EQ(t.scoreboard[i].wins, want.wins);
      EXPECT_EQ(t.scoreboard[i].ties, want.ties);
    }
    EXPECT_EQ(t.ordered, c.ordered);
    const Groups all = ascending_groups(t.robot_count, g, t.limit_first);
    Groups got = groups_of(t, g);
    if (c.ordered) {
      EXPECT_EQ(got, all);
    } else {
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, all) << "a shuffle keeps every encounter once";
    }
  }
}

TEST_F(NewTournament, MissingCommandFileShowsTheUsageScreen) {
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);  // the key wait returns at once
  write_whole("c.exe", "engine");
  write_whole("scores.txt", "old results\n");
  Tournament t;
  t.schedule.assign(42505, 0);
  int status = -1;
  std::string out = run_captured([&] { new_tournament(t, kFourRobotMode, "rob.txt"); }, status);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(out, kUsageScreen);
  // Nothing is deleted on this way out.
  EXPECT_TRUE(std::filesystem::exists("c.exe"));
  EXPECT_TRUE(std::filesystem::exists("scores.txt"));
}

TEST_F(NewTournament, SeedOfSwitchSOrOfTheClock) {
  write_whole("rob.txt", "6\n1\na.r\nb.r\nc.r\nd.r\ne.r\nf.r\n");
  for (const char* robot : {"a.r", "b.r", "c.r", "d.r", "e.r", "f.r"})
    write_whole(robot, "robot\n");
  // The order a seed gives: the generation order shuffled from that seed.
  auto order_of_seed = [](uint16_t seed) {
    Tournament t;
    t.schedule.assign(42505, 0);
    t.robot_count = 6;
    t.limit_first = 6;
    build_schedule(t, kFourRobotMode);
    random_seed(seed);
    shuffle_schedule(t, kFourRobotMode);
    return groups_of(t, 4);
  };
  for (int seed : {0, 1, 65535}) {
    SCOPED_TRACE(seed);
    Tournament t;
    t.schedule.assign(42505, 0);
    t.seed = static_cast<uint16_t>(seed);
    t.seed_given = true;
    int status = 0;
    run_captured([&] { new_tournament(t, kFourRobotMode, "rob.txt"); }, status);
    EXPECT_EQ(t.seed, seed);
    EXPECT_EQ(groups_of(t, 4), order_of_seed(static_cast<uint16_t>(seed)));
  }
  // Without -s the clock's low 16 bits are the seed, and the tournament keeps it.
  Tournament t;
  t.schedule.assign(42505, 0);
  const uint16_t before = static_cast<uint16_t>(std::time(nullptr) & 0xffff);
  int status = 0;
  run_captured([&] { new_tournament(t, kFourRobotMode, "rob.txt"); }, status);
  const uint16_t after = static_cast<uint16_t>(std::time(nullptr) & 0xffff);
  EXPECT_FALSE(t.seed_given);
  EXPECT_TRUE(t.seed == before || t.seed == after) << t.seed;
  EXPECT_EQ(groups_of(t, 4), order_of_seed(t.seed));
}

}  // namespace
