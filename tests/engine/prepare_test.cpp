#include "engine/prepare.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

// A stand-in engine image whose every byte differs from its neighbours'.
std::vector<uint8_t> engine_image(std::size_t length = kEngineLength) {
  // The low 8 bits repeat only after 256 bytes: offsets 0, 1 and 37 hold 3, 10 and 6. Bytes moved
  // by a few places therefore show up as differences.
  std::vector<uint8_t> image(length);
  for (std::size_t i = 0; i < length; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  return image;
}

// The engine image with some bytes replaced.
std::vector<uint8_t> patched(const std::map<std::size_t, uint8_t>& edits) {
  std::vector<uint8_t> image = engine_image();
  for (const auto& [offset, value] : edits) image[offset] = value;
  return image;
}

// The offsets where two images differ, and the bytes there, for readable failures.
std::map<std::size_t, int> differences(const std::vector<uint8_t>& a,
                                       const std::vector<uint8_t>& b) {
  // Only the common length is compared and only b's byte is kept, so a caller has to check the
  // sizes itself.
  std::map<std::size_t, int> diff;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) diff[i] = b[i];
  return diff;
}

// Runs each test in a fresh scratch directory and goes back afterwards.
class PrepareEngine : public ScratchDirTest {
 protected:
  // Runs prepare_engine; returns what it printed and sets status (-1 when it returned).
  static std::string prepare(int& status) { return run_captured(prepare_engine, status); }
};

}  // namespace

// The first line gives the first offset; after it, values and next offsets take turns. In
// "100\n144 105 0\n" offset 100 gets 144, then 105 gets 0. The list ends at an offset that is not
// above the last one or lies outside the image: after 100 and 105, the 103 ends it and 110 is
// never patched.
TEST_F(PrepareEngine, WritesTheEngineWithTheListedBytesReplaced) {
  struct Case {
    const char* title;
    // At most 9 characters of the first line make the offset, and the rest is read on as values:
    // "000000100144" splits into offset 100 and value 144. When the whole line fits, a second
    // number on it is dropped.
    std::string patch;
    // Values are cut to a byte, so -1 gives 255 and 4294967298, which is 2^32 + 2, gives 2.
    // Offsets are not cut: 65736 ends the list instead of wrapping to 200.
    std::map<std::size_t, uint8_t> edits;
  } cases[] = {
      {"the example list", "100\n144 105 0\n", {{100, 144}, {105, 0}}},
      {"one number a line", "100\n144\n105\n0\n", {{100, 144}, {105, 0}}},
      {"CR LF line ends", "100\r\n144\r\n105\r\n0\r\n", {{100, 144}, {105, 0}}},
      {"a second number on the first line is dropped", "100 144\n7 105\n9\n", {{100, 7}, {105, 9}}},
      {"an empty first line is offset 0", "\n9 3 10\n", {{0, 9}, {3, 10}}},
      {"a first line without digits is offset 0", "abc\n9 3 10\n", {{0, 9}, {3, 10}}},
      {"leading blanks and a sign on the first line", " \t+7\n1\n", {{7, 1}}},
      {"offsets out of order: the first not above ends",
       "100\n1 105 2 103 3 110 4\n",
       {{100, 1}, {105, 2}}},
      {"a repeated offset ends", "100\n1 100 2 101 3\n", {{100, 1}}},
      {"values keep their low 8 bits",
       "10\n256 11 -1 12 +5 13 -256 14 65537 15 4294967298\n",
       {{10, 0}, {11, 255}, {12, 5}, {13, 0}, {14, 1}, {15, 2}}},
      {"a negative first offset", "-5\n1 10 2\n", {}},
      {"a first offset at the engine length", "60224\n1\n", {}},
      {"a first offset far beyond", "99999999\n1\n", {}},
      {"the last byte", "60222\n1 60223 2\n", {{60222, 1}, {60223, 2}}},
      {"a later offset at the engine length", "60222\n1 60224 2\n", {{60222, 1}}},
      {"a later offset above 16 bits", "100\n1 65736 2\n", {{100, 1}}},
      {"a negative later offset", "100\n1 -5 2 200 3\n", {{100, 1}}},
      {"a first line longer than 9 characters is cut",
       "000000100144 105 0\n",
       {{100, 144}, {105, 0}}},
      {"the cut text starts the value", "100      5 200 6\n", {{100, 5}, {200, 6}}},
      {"the list ends after a value", "100\n144\n", {{100, 144}}},
      {"the list ends after a value without a line end", "100\n144 105 0", {{100, 144}, {105, 0}}},
      {"an offset reached with no value after it", "100\n144 105\n", {{100, 144}}},
      {"a first offset with no value after it", "100\n", {}},
      {"a value that is not a number", "100\n1 105 x 110 2\n", {{100, 1}}},
      {"an empty list", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    write_bytes("crobots.exe", engine_image());
    write_whole("patch.dat", c.patch);
    // Starts at 0 so that the -1 expected below must have been set by the call.
    int status = 0;
    EXPECT_EQ(prepare(status), "");
    EXPECT_EQ(status, -1);
    std::vector<uint8_t> copy = read_bytes("c.exe");
    // Must hold before the comparison, since differences would overlook a copy that is too short
    // or too long.
    ASSERT_EQ(copy.size(), static_cast<std::size_t>(kEngineLength));
    EXPECT_EQ(differences(engine_image(), copy), differences(engine_image(), patched(c.edits)));
    EXPECT_EQ(read_bytes("crobots.exe"), engine_image());
  }
}

TEST_F(PrepareEngine, MakesTheCopyExecutableAndReplacesAnOldOne) {
  // Longer than the engine's 60224 bytes: an old file written over without being emptied would
  // keep a tail of 9776 bytes.
  write_whole("c.exe", std::string(70000, 'x'));
  write_bytes("crobots.exe", engine_image());
  // An offset equal to the engine's length patches nothing, so the copy has to equal the engine
  // byte for byte.
  write_whole("patch.dat", "60224\n");
  int status = 0;
  EXPECT_EQ(prepare(status), "");
  EXPECT_EQ(status, -1);
  EXPECT_EQ(read_bytes("c.exe"), engine_image());
  fs::perms mode = fs::status("c.exe").permissions();
  EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(PrepareEngine, StopsWithTheMessageOfEachFailure) {
  enum class Copy { None, Empty, Directory };
  const std::string kOtherEngine =
      std::string("Il file CROBOTS.EXE non e' quello originale\n") + kNativeEngineHint;
  struct Case {
    const char* title;
    long engine_length;  // -1: no crobots.exe
    int patch_list;      // 1: a patch list, 0: none, -1: a folder of that name
    bool copy_is_directory;
    std::string message;
    Copy left;
  } cases[] = {
      {"no engine", -1, 1, false, "Il file CROBOTS.EXE deve essere nella directory corrente!\n",
       Copy::None},
      {"engine one byte short", kEngineLength - 1, 1, false, kOtherEngine, Copy::None},
      {"engine one byte long", kEngineLength + 1, 1, false, kOtherEngine, Copy::None},
      {"empty engine", 0, 1, false, kOtherEngine, Copy::None},
      {"copy cannot be created", kEngineLength, 1, true,
       "Errore in scrittura!\nC.EXE: e' una cartella\n", Copy::Directory},
      {"no patch list", kEngineLength, 0, false,
       "Il file PATCH.DAT deve essere nella directory corrente!\n", Copy::Empty},
      {"a folder in place of the patch list", kEngineLength, -1, false,
       "Il file PATCH.DAT deve essere nella directory corrente!\nPATCH.DAT: e' una cartella\n",
       Copy::Empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all("c.exe");
    fs::remove("crobots.exe");
    fs::remove_all("patch.dat");
    if (c.engine_length >= 0) write_bytes("crobots.exe", engine_image(c.engine_length));
    if (c.patch_list == 1) write_whole("patch.dat", "100\n1\n");
    if (c.patch_list == -1) fs::create_directory("patch.dat");
    if (c.copy_is_directory) fs::create_directory("c.exe");
    int status = 0;
    EXPECT_EQ(prepare(status), c.message);
    EXPECT_EQ(status, 255);
    switch (c.left) {
      case Copy::None:
        EXPECT_FALSE(fs::exists("c.exe"));
        break;
      case Copy::Empty:
        ASSERT_TRUE(fs::is_regular_file("c.exe"));
        EXPECT_EQ(fs::file_size("c.exe"), 0u);
        break;
      case Copy::Directory:
        EXPECT_TRUE(fs::is_directory("c.exe"));
        EXPECT_TRUE(fs::is_empty("c.exe"));
        break;
    }
  }
}

TEST_F(PrepareEngine, RemovesACopyThatCouldNotBeWrittenWhole) {
  write_bytes("crobots.exe", engine_image());
  write_whole("patch.dat", "100\n1\n");
  // A child under a file-size limit below the engine's length: a full disk.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    int status = 0;
    std::string out = prepare(status);
    _exit(out == "Errore in scrittura!\nC.EXE: il file supera la dimensione massima concessa\n" &&
                  status == 255
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(directory_entries(), (std::set<std::string>{"crobots.exe", "patch.dat"}));
}

// Each target would show a followed link in its own way: the engine or the notes would be
// overwritten, and writes to /dev/full would fail for lack of space and bring a message.
TEST_F(PrepareEngine, ReplacesALinkNamedCExeWithoutFollowingIt) {
  struct Case {
    const char* title;
    const char* target;  // what c.exe leads to
  } cases[] = {{"a link to the engine", "crobots.exe"},
               {"a link to a file of the user", "notes.txt"},
               {"a link to /dev/full", "/dev/full"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Removes the link itself, not its target; on the first pass there is nothing to remove, which
    // is no error.
    fs::remove("c.exe");
    write_bytes("crobots.exe", engine_image());
    write_whole("notes.txt", "my notes\n");
    write_whole("patch.dat", "100\n1\n");
    fs::create_symlink(c.target, "c.exe");
    int status = 0;
    EXPECT_EQ(prepare(status), "");
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(fs::is_symlink("c.exe"));
    EXPECT_EQ(read_bytes("c.exe"), patched({{100, 1}}));
    EXPECT_EQ(read_bytes("crobots.exe"), engine_image());
    EXPECT_EQ(read_whole("notes.txt"), "my notes\n");
    EXPECT_EQ(directory_entries(),
              (std::set<std::string>{"c.exe", "crobots.exe", "notes.txt", "patch.dat"}));
  }
}

TEST(ApplyPatch, ReadsTheListOnlyAtPatchedPositions) {
  // Offset 5 is not above 8: the list is left where that offset was read.
  std::FILE* list = std::tmpfile();
  std::fputs("8\n1 5 2 rest", list);
  // Going from writing to reading on the same stream needs a repositioning in between.
  std::rewind(list);
  std::vector<uint8_t> image(16, 0xAA);
  apply_patch(image, list);
  std::vector<uint8_t> expected(16, 0xAA);
  expected[8] = 1;
  EXPECT_EQ(image, expected);
  char rest[16] = {};
  EXPECT_EQ(std::fgets(rest, sizeof rest, list), rest);
  // The 5 has been consumed but nothing after it, so the rest begins with the blank before 2.
  EXPECT_STREQ(rest, " 2 rest");
  std::fclose(list);
}

// Both scripts start with "#!", and only the one naming the VORLANE_ variables counts as
// SeedPerRun. The last image holds such a name but starts as an ELF program. Its literal is split
// because the E would otherwise be read as a further digit of \x7f.
TEST(EngineKind, ToldByTheImagesFirstBytesAndTheLauncherText) {
  auto image = [](const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // Zeros fill each image up to the engine's length, so the kinds cannot be told apart by size.
    bytes.resize(kEngineLength, 0);
    return bytes;
  };
  EXPECT_EQ(engine_kind_of(image("MZ\x90")), EngineKind::Dos);
  EXPECT_EQ(engine_kind_of(image("#!/bin/sh\ns=${VORLANE_SEED-} r=${VORLANE_RUN-}\nexec e\n")),
            EngineKind::SeedPerRun);
  EXPECT_EQ(engine_kind_of(image("#!/bin/sh\nexec '/usr/bin/crobots' \"$@\"\n")),
            EngineKind::Native);
  // A native program that merely holds the name is no launcher.
  EXPECT_EQ(engine_kind_of(image("\x7f"
                                 "ELF VORLANE_RUN")),
            EngineKind::Native);
}

TEST_F(PrepareEngine, NativeBuildToldByTheTextsOfEachBuild) {
  auto image = [](const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(kEngineLength, 0);
    return bytes;
  };
  write_whole("maintained",
              "\x7f"
              "ELF  -i        Interactive mode, show code output and ...");
  write_whole("it's older",
              "\x7f"
              "ELF CROBOTS Press <enter> to continue......");
  write_whole("other",
              "\x7f"
              "ELF an engine of another kind");
  struct Case {
    const char* name;
    std::string text;
    NativeBuild build;
  } cases[] = {
      {"the program itself",
       "\x7f"
       "ELF -i        Interactive mode, show code output",
       NativeBuild::Maintained},
      {"a launcher", "#!/bin/sh\n# made by a tool\nexec 'maintained' \"$@\"\n#####\n",
       NativeBuild::Maintained},
      {"a quote in the path", "#!/bin/sh\nexec 'it'\\''s older' \"$@\" 2>/dev/null\n",
       NativeBuild::Older},
      {"the last exec line counts", "#!/bin/sh\nexec 'maintained'\nexec other\n",
       NativeBuild::Unknown},
      {"a bare path", "#!/bin/sh\nexec maintained \"$@\"\n", NativeBuild::Maintained},
      {"a missing program", "#!/bin/sh\nexec 'missing' \"$@\"\n", NativeBuild::Unknown},
      {"no exec line", "#!/bin/sh\necho hello\n", NativeBuild::Unknown},
      {"the DOS engine", "MZ\x90", NativeBuild::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(native_build_of(image(c.text)), c.build);
  }
  write_whole("crobots.exe", "#!/bin/sh\nexec 'it'\\''s older' \"$@\"\n");
  EXPECT_EQ(native_build_of_engine(), NativeBuild::Older);
  std::remove("crobots.exe");
  EXPECT_EQ(native_build_of_engine(), NativeBuild::Unknown);
}
