/*
 * Runs the file helpers against real files, links, pipes and devices in a scratch directory that
 * is also the current folder, so plain names work. Tests prepare a state, call a helper and check
 * both its result and what is left on disk, often as the whole list of entries, which shows
 * forgotten temporaries. Where a helper touches state of the whole process, such as the folder
 * lock, a size limit or the standard descriptors, it runs in a forked child that reports through
 * its exit status. SyncRecord notes which names were synced and in what order.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include "support/scratch.h"
#include "support/syncs.h"

namespace {

// Every test runs in a fresh scratch directory of its own.
class Files : public ScratchDirTest {};

}  // namespace

TEST_F(Files, LengthOfAnOpenFile) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{60224}}) {
    SCOPED_TRACE(size);
    write_whole("f", std::string(size, 'x'));
    std::FILE* file = std::fopen("f", "rb");
    ASSERT_NE(file, nullptr);
    std::fgetc(file);  // the read position does not matter
    long length = -1;
    EXPECT_TRUE(file_length(file, length));
    EXPECT_EQ(length, static_cast<long>(size));
    std::fclose(file);
  }
}

TEST_F(Files, LengthCannotBeAskedOfAStreamWithoutADescriptor) {
  char buffer[8] = "abc";
  std::FILE* memory = fmemopen(buffer, 3, "rb");
  ASSERT_NE(memory, nullptr);
  long length = 77;
  EXPECT_FALSE(file_length(memory, length));
  std::fclose(memory);
}

TEST_F(Files, OwnStreamsReadWriteAppendAndSync) {
  std::FILE* out = open_stream("f", "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::fputs("first\n", out), 1);
  EXPECT_TRUE(sync_file(out));  // its descriptor is found, though the stream has none to show
  long length = -1;
  EXPECT_TRUE(file_length(out, length));
  EXPECT_EQ(length, 6);
  EXPECT_EQ(std::fclose(out), 0);
  out = open_stream("f", "ab");
  ASSERT_NE(out, nullptr);
  std::fputs("second\n", out);
  EXPECT_EQ(std::fclose(out), 0);

  std::FILE* in = open_stream("f", "rb");
  ASSERT_NE(in, nullptr);
  char line[16];
  ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
  EXPECT_STREQ(line, "first\n");
  // The stream may have read ahead to the end of the file; ftell has to count only what was handed
  // out.
  EXPECT_EQ(std::ftell(in), 6);
  EXPECT_EQ(std::fseek(in, 0, SEEK_SET), 0);
  std::string all;
  for (int c; (c = std::fgetc(in)) != EOF;) all += static_cast<char>(c);
  EXPECT_EQ(all, "first\nsecond\n");
  EXPECT_FALSE(std::ferror(in));
  EXPECT_EQ(stream_error(in), 0);
  std::fclose(in);
}

TEST_F(Files, OwnStreamKeepsTheReasonOfAFailedReadAndReadsNoMore) {
  std::filesystem::create_directory("folder");  // opens for reading, and every read fails
  std::FILE* in = open_stream("folder", "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(std::fgetc(in), EOF);
  EXPECT_TRUE(std::ferror(in));
  EXPECT_EQ(stream_error(in), EISDIR);
  // clearerr resets the flags of the C stream only. The reason reported by stream_error survives
  // it, and the next read fails with the same EISDIR.
  std::clearerr(in);
  EXPECT_EQ(std::fgetc(in), EOF);
  EXPECT_EQ(stream_error(in), EISDIR);
  std::fclose(in);
}

TEST_F(Files, OwnStreamThatCannotBeOpenedSaysWhy) {
  errno = 0;
  EXPECT_EQ(open_stream("missing", "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(open_stream("missing/f", "wb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  // f does not exist, so a try at opening it would give ENOENT; EINVAL shows that the mode is
  // refused first.
  EXPECT_EQ(open_stream("f", "r+"), nullptr);  // a mode it does not offer
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(std::filesystem::exists("f"));
}

TEST_F(Files, WritesWholeToADescriptorThatDoesNotWait) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);  // full pipe: EAGAIN, not a wait
  const std::string text(1 << 20, 'w');               // far more than the pipe holds
  std::string got;
  // The pipe must be emptied while write_all runs: a megabyte does not fit in it, and with nobody
  // reading the writer could never finish.
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<std::size_t>(n));
      usleep(50);  // slower than the writer, so that it meets a full pipe
    }
  });
  EXPECT_TRUE(write_all(ends[1], text));
  // The reader's loop ends on a read of 0, which comes only once the write end is closed, so this
  // must precede the join.
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_TRUE(got == text) << got.size() << " bytes of " << text.size();
}

TEST_F(Files, CreatesAnEmptyExecutable) {
  // A known mask makes the expected mode certain: 0777 without 022 is 0755. It belongs to the
  // process and is put back at the end.
  mode_t old_mask = umask(022);
  struct Case {
    const char* name;
    const char* old_content;  // nullptr: no file there before
    mode_t old_mode;
  } cases[] = {
      {"new file", nullptr, 0},
      {"old plain file emptied", "previous engine bytes", 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("c.exe");
    if (c.old_content) {
      write_whole("c.exe", c.old_content);
      chmod("c.exe", c.old_mode);
    }
    std::FILE* file = create_executable("c.exe");
    ASSERT_NE(file, nullptr);
    std::fputs("#!/bin/sh\n", file);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(read_whole("c.exe"), "#!/bin/sh\n");
    struct stat info;
    ASSERT_EQ(stat("c.exe", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
  }
  umask(old_mask);
}

TEST_F(Files, CreatesANewFileInPlaceOfALinkOrABusyProgram) {
  write_whole("engine", "the engine\n");
  std::filesystem::copy_file("/bin/sleep", "busy");
  chmod("busy", 0755);
  struct Case {
    const char* name;
    const char* link_to;  // c.exe is a link to this; nullptr: c.exe is the running program
  } cases[] = {{"link to a file", "engine"}, {"link to nothing", "missing"}, {"busy", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("c.exe");
    pid_t running = -1;
    if (c.link_to) {
      std::filesystem::create_symlink(c.link_to, "c.exe");
    } else {
      // Linux refuses to open a running program for writing, so this case can succeed only if the
      // name is given to a new file.
      std::filesystem::copy_file("busy", "c.exe");
      running = fork();
      ASSERT_GE(running, 0);
      if (running == 0) {
        execl("./c.exe", "c", "60", static_cast<char*>(nullptr));
        _exit(127);
      }
      // Until the exec has happened the old file is not busy yet.
      const std::string exe = "/proc/" + std::to_string(running) + "/exe";
      std::error_code ignored;
      // Before the exec the link names the test program itself. The wait is bounded at 2000 rounds
      // of a millisecond, about two seconds.
      for (int i = 0; i < 2000 && std::filesystem::read_symlink(exe, ignored).filename() != "c.exe";
           ++i)
        usleep(1000);
    }
    std::FILE* file = create_executable("c.exe");
    // The sleeper is ended before the check below, because a failed ASSERT returns at once and
    // would leave it running.
    if (running > 0) {
      kill(running, SIGKILL);
      waitpid(running, nullptr, 0);
    }
    ASSERT_NE(file, nullptr);
    std::fputs("new", file);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_FALSE(std::filesystem::is_symlink("c.exe"));
    EXPECT_EQ(read_whole("c.exe"), "new");
    EXPECT_EQ(read_whole("engine"), "the engine\n");
    EXPECT_EQ(directory_entries(), (std::set<std::string>{"busy", "c.exe", "engine"}));
  }
}

TEST_F(Files, CreateExecutableFailsInAMissingFolder) {
  EXPECT_EQ(create_executable("missing/c.exe"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(std::filesystem::exists("missing"));
}

TEST_F(Files, ReplacesWholeAndLeavesNoTemporary) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file yet
    std::string after;
  } cases[] = {
      {"new file", nullptr, "L=4\r\nM=100\n"},
      {"longer file replaced by a shorter one", "a much longer previous save file\n", "x\n"},
      {"replaced by nothing", "old\n", ""},
      {"bytes of every value", "old", std::string("\0\r\n\x1a\xff", 5)},
  };
  for (const bool lasting : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (lasting ? ", safely" : ", whole"));
      std::remove("incontri.dat");
      if (c.before) write_whole("incontri.dat", c.before);
      EXPECT_TRUE(lasting ? replace_file_safely("incontri.dat", c.after)
                          : replace_file_whole("incontri.dat", c.after));
      EXPECT_EQ(read_whole("incontri.dat"), c.after);
      EXPECT_EQ(directory_entries(), std::set<std::string>{"incontri.dat"});
    }
}

TEST_F(Files, FailedReplaceLeavesEverythingAsItWas) {
  const std::string old_save = "old save\r\n";
  write_whole("incontri.dat", old_save);
  std::filesystem::create_directory("taken");
  write_whole("taken/inside", "kept");
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"directory standing at the path", "taken"},
      {"path through a missing folder", "missing/incontri.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file cannot be renamed over a directory, so in the first case a temporary may already be
    // written when the failure comes, and it must not stay behind.
    EXPECT_FALSE(replace_file_safely(c.path, "new content\n"));
    EXPECT_EQ(directory_entries(), (std::set<std::string>{"incontri.dat", "taken"}));
    EXPECT_EQ(read_whole("incontri.dat"), old_save);
    EXPECT_EQ(read_whole("taken/inside"), "kept");
    EXPECT_TRUE(std::filesystem::is_directory("taken"));
  }
}

TEST_F(Files, WriteBeyondAFileSizeLimitIsAFailure) {
  const std::string old_save = "old save\r\n";
  write_whole("incontri.dat", old_save);
  // Sizes below the limit, at its edge, and past it, written by a child under the limit.
  constexpr rlim_t kLimit = 4096;
  // The limit itself still fits: 4096 bytes go in, 4097 do not. There the first 4096 can be
  // written and only the last byte fails, so a short write must not pass for a whole one.
  struct Case {
    std::size_t size;
    bool replaced;
  } cases[] = {{100, true}, {kLimit, true}, {kLimit + 1, false}, {100000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    write_whole("incontri.dat", old_save);
    const std::string content(c.size, 's');
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The limit would hold for the rest of the test program, as the hard limit is lowered too, so
    // only a child sets it.
    if (child == 0) {
      // By default SIGXFSZ kills the process at the limit; ignored, it lets the write fail with an
      // error that the helper can report.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {kLimit, kLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
      // _exit leaves out the exit handlers and stream buffers copied from the parent. Status 2 is
      // kept for a limit that could not be set.
      _exit(replace_file_safely("incontri.dat", content) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.replaced ? 1 : 0);
    EXPECT_EQ(read_whole("incontri.dat"), c.replaced ? content : old_save);
    EXPECT_EQ(directory_entries(), std::set<std::string>{"incontri.dat"});
  }
}

TEST_F(Files, ReplacementWrittenAsAStream) {
  const std::string old_save = "old save\n";
  struct Case {
    const char* name;
    bool written;  // what the writer tells the end of the replacement
    bool replaced;
  } cases[] = {{"whole", true, true}, {"a write that failed", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_whole("incontri.dat", old_save);
    Replacement file = begin_replacement("incontri.dat");
    ASSERT_NE(file.stream, nullptr);
    std::string content;
    // This makes 356990 bytes: a round of 256 numbers takes 914, there are 390 whole rounds, and
    // the last 160 numbers take 530. Written by thousands, the last block has 990 bytes.
    for (int i = 0; i < 100000; ++i) content += std::to_string(i % 256) + '\n';
    for (std::size_t at = 0; at < content.size(); at += 1000)
      std::fwrite(content.data() + at, 1, std::min<std::size_t>(1000, content.size() - at),
                  file.stream);
    // Until the end the old file is the one seen under the name.
    EXPECT_EQ(read_whole("incontri.dat"), old_save);
    // With written false the old file stays although the same bytes went to the stream: the
    // caller's word decides.
    EXPECT_EQ(finish_replacement(file, c.written), c.replaced);
    // The caller's stream is cleared on either outcome, so it cannot be used or closed a second
    // time by mistake.
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(read_whole("incontri.dat"), c.replaced ? content : old_save);
    EXPECT_EQ(directory_entries(), std::set<std::string>{"incontri.dat"});
  }
}

TEST_F(Files, ReplacementFollowsNoLinkAtTheTemporaryName) {
  write_whole("incontri.dat", "old save\n");
  write_whole("elsewhere", "not ours\n");
  // The temporary name is the target's name, .tmp and the process id, so it can be foretold here
  // and occupied by a link.
  const std::string temporary = "incontri.dat.tmp" + std::to_string(getpid());
  std::filesystem::create_symlink("elsewhere", temporary);
  // The replacement has to fail rather than write through the link, which would overwrite
  // elsewhere.
  EXPECT_FALSE(replace_file_safely("incontri.dat", "new save\n"));
  EXPECT_EQ(read_whole("incontri.dat"), "old save\n");
  EXPECT_EQ(read_whole("elsewhere"), "not ours\n");
}

TEST_F(Files, RewriteLeavesExactlyTheNewContent) {
  struct Case {
    const char* title;
    const char* before;  // nullptr: no file yet
    std::string content;
  } cases[] = {
      {"a new file", nullptr, "standings\n"},
      {"a longer file cut back", "a much longer text than the new one\n", "short\n"},
      {"a shorter file grown", "x", "a longer text\n"},
      {"emptied", "something", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::filesystem::remove("upd.txt");
    if (c.before) write_whole("upd.txt", c.before);
    EXPECT_TRUE(rewrite_file("upd.txt", c.content));
    EXPECT_EQ(read_whole("upd.txt"), c.content);
  }
  // A link is written through, and stays a link; a device is only written.
  write_whole("target.txt", "old content, longer\n");
  std::filesystem::create_symlink("target.txt", "link.txt");
  // The file is rewritten in place, not renamed over as the replace functions do; a rename would
  // put a plain file where the link stands.
  EXPECT_TRUE(rewrite_file("link.txt", "new\n"));
  EXPECT_TRUE(std::filesystem::is_symlink("link.txt"));
  EXPECT_EQ(read_whole("target.txt"), "new\n");
  EXPECT_TRUE(rewrite_file("/dev/null", "anything"));
}

TEST_F(Files, RewriteFailures) {
  EXPECT_FALSE(rewrite_file("no/such/folder.txt", "text"));
  std::filesystem::create_directory("folder");
  EXPECT_FALSE(rewrite_file("folder", "text"));
  // Linux answers writes to /dev/full with ENOSPC, so this opens well and fails only on the
  // writing.
  EXPECT_FALSE(rewrite_file("/dev/full", "text"));
}

TEST_F(Files, InputFileReadsAFileToItsEnd) {
  const std::string text(100000, 'q');
  write_whole("capture", text);
  InputFile file("capture");
  ASSERT_TRUE(file.is_open());
  std::string got;
  char block[4096];
  // The 100000 bytes come as 24 full blocks of 4096 and one of 1696, then 0 for the end.
  for (long n; (n = file.read(block, sizeof block)) > 0;) got.append(block, n);
  EXPECT_EQ(got, text);
  EXPECT_EQ(file.read(block, sizeof block), 0);
  EXPECT_FALSE(InputFile("missing").is_open());
  std::filesystem::create_directory("folder");
  InputFile folder("folder");
  EXPECT_EQ(folder.read(block, sizeof block), -1);
}

TEST_F(Files, InputFileReadsAtAnyPlaceWhateverItsNextRead) {
  write_whole("capture", "0123456789");
  InputFile file("capture");
  char block[16];
  ASSERT_EQ(file.read(block, 3), 3);
  ASSERT_EQ(file.read_at(6, block, sizeof block), 4);
  EXPECT_EQ(std::string(block, 4), "6789");
  ASSERT_EQ(file.read(block, 2), 2);  // the next read goes on where the last read ended
  EXPECT_EQ(std::string(block, 2), "34");
  EXPECT_EQ(file.read_at(10, block, sizeof block), 0);
}

// The answer false covers both room left and not being able to tell, so it must not be read as
// proof of room.
TEST_F(Files, NoSpaceLeftOnlyForAFileSystemWithoutRoom) {
  EXPECT_FALSE(no_space_left("capture"));             // the scratch folder has room
  EXPECT_FALSE(no_space_left("/tmp/any/capture"));    // a folder that is not there: cannot tell
  EXPECT_FALSE(no_space_left("/proc/self/capture"));  // no blocks at all: cannot tell
  EXPECT_EQ(current_folder(), std::filesystem::current_path().string());
}

TEST_F(Files, TruncateCutsBackToALength) {
  struct Case {
    const char* name;
    long long length;
    bool done;
    std::string after;
  } cases[] = {
      {"to a shorter length", 4, true, "head"},
      {"to its own length", 9, true, "head tail"},
      {"to nothing", 0, true, ""},
      {"a negative length", -1, false, "head tail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_whole("torneo.log", "head tail");
    EXPECT_EQ(truncate_file("torneo.log", c.length), c.done);
    EXPECT_EQ(read_whole("torneo.log"), c.after);
  }
  EXPECT_FALSE(truncate_file("missing.log", 0));
  EXPECT_FALSE(exists("missing.log"));
}

TEST_F(Files, IsADirectoryByName) {
  write_whole("rob.txt", "");
  std::filesystem::create_directory("folder");
  // The empty path is no directory; it does not stand for the current folder.
  struct Case {
    const char* path;
    bool directory;
  } cases[] = {
      {"rob.txt", false}, {"ROB.TXT", false}, {"missing.txt", false},
      {"", false},        {"folder", true},   {"folder/rob.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_directory(c.path), c.directory);
  }
}

TEST_F(Files, RemovesOnlyARegularFile) {
  write_whole("plain", "x");
  std::filesystem::create_directory("folder");
  write_whole("target", "kept");
  std::filesystem::create_symlink("target", "link");
  // A plain open of a fifo waits for its other end, so the kind has to be found without opening it
  // that way.
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  for (const char* name : {"plain", "folder", "link", "fifo", "missing"}) {
    SCOPED_TRACE(name);
    // link leads to a regular file but is judged as a link, so it is neither reported nor removed.
    EXPECT_EQ(is_regular_file(name), std::string(name) == "plain");
    remove_if_regular_file(name);
  }
  EXPECT_EQ(directory_entries(), (std::set<std::string>{"fifo", "folder", "link", "target"}));
  EXPECT_EQ(read_whole("target"), "kept");
}

TEST_F(Files, SameFileByIdentityOrByPlace) {
  write_whole("scores.txt", "x");
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("scores.txt", "link");
  std::filesystem::create_hard_link("scores.txt", "hard");
  std::filesystem::create_symlink("sub", "sublink");
  std::filesystem::create_symlink("sub/none", "dangling");
  const std::string here = std::filesystem::current_path().string();
  // Files that exist are the same by device and inode, which is how hard matches scores.txt. Names
  // that do not exist yet have no inode, so L and ./L are compared by the place they resolve to.
  struct Case {
    const char* a;
    std::string b;
    bool same;
  } cases[] = {
      {"scores.txt", "scores.txt", true},
      {"./scores.txt", "scores.txt", true},
      {"link", "scores.txt", true},
      {"hard", "scores.txt", true},
      {"sub/../scores.txt", "scores.txt", true},
      {"SCORES.TXT", "scores.txt", false},  // names differ in case on Linux
      {"L", "L", true},                     // neither exists yet
      {"./L", here + "/L", true},
      {"sub/L", "L", false},
      {"sublink/L", "sub/L", true},
      {"dangling", "sub/none", true},  // a link to nothing leads where it points
      {"sub/../L", "L", true},
      {"other.txt", "scores.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " and " + c.b);
    EXPECT_EQ(same_file(c.a, c.b), c.same);
  }
}

TEST_F(Files, APlaceTakenInOneLookMatchesTheWholeResolution) {
  write_whole("plain", "x");
  std::filesystem::create_hard_link("plain", "hard");
  std::filesystem::create_directory("sub");
  write_whole("sub/inner", "y");
  std::filesystem::create_symlink("plain", "link");
  std::filesystem::create_symlink("sub/none", "dangling");
  std::filesystem::create_symlink("sub", "sublink");
  // The folder is looked up once and passed along for each name; the answer must equal the full
  // resolution done without it.
  const FilePlace folder = file_place(".");
  for (const char* name : {"plain", "hard", "sub", "link", "dangling", "sublink", "missing", ".",
                           "..", "sub/inner", "sublink/inner", "./plain", "sub/../plain"}) {
    SCOPED_TRACE(name);
    const FilePlace once = file_place(name, folder), whole = file_place(name);
    EXPECT_EQ(once.exists, whole.exists);
    EXPECT_EQ(once.device, whole.device);
    EXPECT_EQ(once.inode, whole.inode);
    EXPECT_EQ(once.resolved, whole.resolved);
    EXPECT_EQ(same_file(once, file_place("plain", folder)), same_file(name, "plain"));
  }
}

TEST_F(Files, PathInTheCurrentFolderWithEveryLinkFollowed) {
  std::filesystem::create_directory("sub");
  write_whole("sub/a.r", "x");
  std::filesystem::create_symlink("sub/a.r", "link");
  std::filesystem::create_symlink("sub", "sublink");
  std::filesystem::create_symlink("..", "up");
  std::filesystem::create_symlink("sub/none", "dangling");
  // A link to a link to nothing: chain leads to dangling, which leads to sub/none, and that is the
  // path expected below.
  std::filesystem::create_symlink("dangling", "chain");
  const std::string here = std::filesystem::current_path().string();
  // The path given back is relative to the folder, with links resolved: sublink/new becomes
  // sub/new. up/L starts in the folder but leaves it through the link, so it counts as outside.
  struct Case {
    std::string path;
    std::string inside;  // "": outside, or the folder itself
  } cases[] = {
      {"L", "L"},
      {"./L", "L"},
      {here + "/L", "L"},
      {"sub/../L", "L"},
      {"link", "sub/a.r"},
      {"sublink/new", "sub/new"},
      {"dangling", "sub/none"},
      {"chain", "sub/none"},
      {".", ""},
      {"sub/..", ""},
      {"../L", ""},
      {"up/L", ""},
      {"/tmp/L", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_in_current_folder(c.path), c.inside);
  }
  // A place taken once tells the same for a name checked against it, the one look of a plain
  // name of the folder as the whole resolution.
  const FilePlace folder = file_place(".");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " as a place");
    EXPECT_EQ(path_in_folder(file_place(c.path, folder), folder), c.inside);
  }
  // A temporary is the name, then .tmp, then one or more digits and nothing else. With f2f as the
  // name the rest would start with .dat, so the last one does not match.
  EXPECT_TRUE(is_temporary_of("f2f.dat.tmp7", "f2f.dat"));
  EXPECT_FALSE(is_temporary_of("f2f.dat.tmp", "f2f.dat"));
  EXPECT_FALSE(is_temporary_of("f2f.dat.tmp7x", "f2f.dat"));
  EXPECT_FALSE(is_temporary_of("f2f.dat.tmp7", "f2f"));
}

TEST_F(Files, RemovesTheTemporariesOfAKilledRunOnly) {
  for (const char* name :
       {"incontri.dat.tmp4242", "c.exe.tmp1", "incontri.dat.tmp", "incontri.dat.tmpx",
        "incontri.dat.tmp12x", "other.tmp5", "incontri.dat"})
    write_whole(name, "x");
  std::filesystem::create_directory("c.exe.tmp77");
  std::filesystem::create_symlink("incontri.dat", "incontri.dat.tmp9");
  // Only incontri.dat.tmp4242 and c.exe.tmp1 go. other.tmp5 has the right form but its name is not
  // in the list. The number is not matched against running processes: process 1 exists, and
  // c.exe.tmp1 is removed all the same.
  remove_leftover_temporaries({"incontri.dat", "c.exe"});
  EXPECT_EQ(directory_entries(),
            (std::set<std::string>{"c.exe.tmp77", "incontri.dat", "incontri.dat.tmp",
                                   "incontri.dat.tmp12x", "incontri.dat.tmp9", "incontri.dat.tmpx",
                                   "other.tmp5"}));
}

TEST_F(Files, ALockLetGoOfAMomentAfterTheStartIsTaken) {
  // As the guard of a VORLANE just ended holds it until it has closed what it inherited.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    char byte = lock_current_folder() ? 'y' : 'n';
    // The byte goes out once the lock has been tried for, so the parent starts the second child
    // only after the holder has it.
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    usleep(100 * 1000);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  pid_t child = fork();
  // The holder keeps the lock for about 100 milliseconds more, so this succeeds only if
  // lock_current_folder keeps trying for a while instead of giving up at the first refusal.
  if (child == 0) _exit(lock_current_folder() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  for (int fd : ready) close(fd);
}

TEST_F(Files, ASecondProcessCannotLockTheFolder) {
  // The lock is held for the whole process, so each side is a child of its own.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Asking again in the process that has the lock must succeed as well.
    const bool locked = lock_current_folder() && lock_current_folder();
    char byte = locked ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    // The holder stays until the parent writes to done, so the lock outlasts the first try_lock
    // however long that waits.
    if (read(done[0], &byte, 1) != 1) _exit(3);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  // Tried in a child, because a lock taken by the test itself would stay until the test program
  // ends.
  auto try_lock = [] {
    pid_t child = fork();
    if (child == 0) _exit(lock_current_folder() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(try_lock());
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  // The holder has to be gone before the next try, as its end is what frees the lock.
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(try_lock()) << "the lock ends with its process";
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  EXPECT_TRUE(directory_entries().empty()) << "the lock makes no file";
}

TEST_F(Files, ClosedStandardDescriptorsGetTheNullDevice) {
  for (int closed : {0, 1, 2}) {
    SCOPED_TRACE(closed);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The exit status tells which step failed: 2 for the call itself, 3 for a descriptor still
    // closed, 4 and 5 for the link under /proc, 6 for a later file that got a low number.
    if (child == 0) {
      close(closed);
      if (!open_missing_standard_descriptors()) _exit(2);
      // Each of the three is open now, the closed one on the null device.
      for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0) _exit(3);
      // readlink adds no terminating nul; the zeroed array and the size less one supply it.
      char path[64] = {};
      std::string link = "/proc/self/fd/" + std::to_string(closed);
      if (readlink(link.c_str(), path, sizeof path - 1) < 0) _exit(4);
      if (std::string(path) != "/dev/null") _exit(5);
      // A file opened next takes none of the three.
      int next = open(".", O_RDONLY);
      // open gives the lowest free number, so 3 or more means that 0, 1 and 2 are all in use.
      _exit(next > 2 ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST_F(Files, PrivateFoldersAreOursAloneAndAKilledOnesLeftoverGoes) {
  const std::string tmp = std::filesystem::current_path().string();
  setenv("TMPDIR", tmp.c_str(), 1);
  // A folder of a process that has ended, one of a live process (ours), another stem's.
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  // Once waited for, the child's id belongs to no running process, which makes the folder named
  // after it a leftover.
  waitpid(ended, nullptr, 0);
  const std::string stale = "stem." + std::to_string(ended) + ".AbCdEf";
  const std::string live = "stem." + std::to_string(getpid()) + ".GhIjKl";
  for (const std::string& name : {stale, live, std::string("other.1.XyZxYz")}) {
    std::filesystem::create_directory(name);
    std::FILE* inside = std::fopen((name + "/file").c_str(), "w");
    ASSERT_NE(inside, nullptr);
    std::fclose(inside);
  }
  int error = 0;
  const std::string made = make_private_folder("stem", error);
  // Taken back before the check below, which returns at once on failure; the variable is shared by
  // the whole test program.
  unsetenv("TMPDIR");
  ASSERT_FALSE(made.empty()) << error;
  // rfind from place 0 can match only at the start, so this asks for a prefix: the TMPDIR folder,
  // the stem and our process id. What follows is not fixed.
  EXPECT_EQ(made.rfind(tmp + "/stem." + std::to_string(getpid()) + ".", 0), 0u) << made;
  struct stat info;
  ASSERT_EQ(stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Making a folder also clears away the stem's folders of ended processes, contents included;
  // those of a live process and of other stems stay.
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live + "/file"));
  EXPECT_TRUE(std::filesystem::exists("other.1.XyZxYz/file"));
  remove_private_folder(made);
  EXPECT_FALSE(std::filesystem::exists(made));
}

TEST_F(Files, FindsAProgramOnThePathAsTheShellWould) {
  std::filesystem::create_directories("a");
  std::filesystem::create_directories("b");
  std::FILE* script = std::fopen("b/tool", "w");
  ASSERT_NE(script, nullptr);
  std::fclose(script);
  std::FILE* plain = std::fopen("a/tool", "w");  // not executable: passed over
  ASSERT_NE(plain, nullptr);
  std::fclose(plain);
  chmod("b/tool", 0755);
  const std::string here = std::filesystem::current_path().string();
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  // The folder a comes first, so b/tool is found only if the file without execute bits is skipped
  // rather than ending the search.
  setenv("PATH", (here + "/a:" + here + "/b").c_str(), 1);
  EXPECT_EQ(find_program("tool"), here + "/b/tool");
  EXPECT_EQ(find_program("missing"), "");
  // A name with a slash is a path already: PATH is not searched, but the file still has to be
  // executable.
  EXPECT_EQ(find_program("b/tool"), "b/tool");
  EXPECT_EQ(find_program("a/tool"), "");
  setenv("PATH", saved.c_str(), 1);
}

TEST_F(Files, SyncFileWritesItsBufferAndSyncsTheFile) {
  std::FILE* file = std::fopen("log", "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("runs still in the buffer", file);
  SyncRecord record;
  EXPECT_TRUE(sync_file(file));
  // The text is visible by name only if sync_file has flushed the C buffer first; a sync without
  // that would cover an empty file.
  EXPECT_EQ(read_whole("log"), "runs still in the buffer");  // before the close
  std::fclose(file);
  EXPECT_EQ(record.names(), std::vector<std::string>{"log"});

  // A pipe holds nothing to sync: it counts as synced.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* pipe_end = fdopen(ends[1], "wb");
  std::fputs("x", pipe_end);
  // fsync on a pipe gives EINVAL; sync_file must not pass that on as a failure.
  EXPECT_TRUE(sync_file(pipe_end));
  std::fclose(pipe_end);
  close(ends[0]);
}

TEST_F(Files, SyncFolderOfSyncsTheFolderThatHoldsTheName) {
  std::filesystem::create_directory("sub");
  SyncRecord record;
  EXPECT_TRUE(sync_folder_of("sub/file"));
  EXPECT_TRUE(sync_folder_of("file"));
  EXPECT_FALSE(sync_folder_of("missing/file"));
  EXPECT_EQ(record.names(), (std::vector<std::string>{"sub", "."}));
}

TEST_F(Files, AReplacementIsSyncedThenRenamedThenItsFolderSynced) {
  write_whole("scores.csv", "old");
  // The record watches this temporary name and notes at each sync whether it is there, which gives
  // the order of sync and rename.
  SyncRecord record("scores.csv.tmp" + std::to_string(getpid()));
  ASSERT_TRUE(replace_file_safely("scores.csv", "new"));
  EXPECT_EQ(read_whole("scores.csv"), "new");
  ASSERT_EQ(record.names(), (std::vector<std::string>{"scores.csv.tmp", "."}));
  EXPECT_TRUE(record.syncs[0].watched_there);   // synced under its temporary name
  EXPECT_FALSE(record.syncs[1].watched_there);  // the folder once it was renamed
  // A file replaced whole is renamed over the old one as well, and nothing synced.
  ASSERT_TRUE(replace_file_whole("scores.csv", "newer"));
  EXPECT_EQ(read_whole("scores.csv"), "newer");
  EXPECT_EQ(record.names().size(), 2u);
}

TEST_F(Files, FilesReplacedTogetherAreEachSyncedThenEachFolderOnce) {
  write_whole("scores.csv", "old");
  std::filesystem::create_directory("scores.html");  // no file can be renamed over it
  std::filesystem::create_directory("sub");
  SyncRecord record;
  // One answer for each file in the order given; the failure of scores.html does not keep the
  // later ones from being replaced.
  const std::vector<bool> replaced = replace_files_safely(
      {{"scores.csv", "new"}, {"scores.html", "page"}, {"sub/pairs.csv", "p"}, {"x.csv", "x"}});
  EXPECT_EQ(replaced, (std::vector<bool>{true, false, true, true}));
  EXPECT_EQ(read_whole("scores.csv"), "new");
  EXPECT_EQ(read_whole("sub/pairs.csv"), "p");
  EXPECT_EQ(read_whole("x.csv"), "x");
  EXPECT_TRUE(is_directory("scores.html"));
  EXPECT_FALSE(std::filesystem::exists("scores.html.tmp" + std::to_string(getpid())));
  // scores.html.tmp is synced too, as it fails only at the rename. Three of the names lie in the
  // current folder, yet the dot appears once, after all four files.
  EXPECT_EQ(record.names(),
            (std::vector<std::string>{"scores.csv.tmp", "scores.html.tmp", "sub/pairs.csv.tmp",
                                      "x.csv.tmp", ".", "sub"}));
}

TEST_F(Files, ChangeFolderAndReadDescriptorSayWhatFailed) {
  const std::string here = current_folder();
  std::filesystem::create_directory("sub");
  ASSERT_TRUE(change_folder("sub"));
  EXPECT_EQ(current_folder(), here + "/sub");
  errno = 0;
  EXPECT_FALSE(change_folder("missing"));
  EXPECT_EQ(errno, ENOENT);
  ASSERT_TRUE(change_folder(here));

  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  char buffer[8];
  errno = 0;
  EXPECT_EQ(read_descriptor(ends[0], buffer, sizeof buffer), -1);  // nothing there yet
  EXPECT_EQ(errno, EAGAIN);
  ASSERT_EQ(write(ends[1], "abc", 3), 3);
  // The 3 bytes written stay readable after the close. Only when they are gone does a read give 0;
  // an empty pipe with an open writer gave EAGAIN above.
  close(ends[1]);
  EXPECT_EQ(read_descriptor(ends[0], buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(read_descriptor(ends[0], buffer, sizeof buffer), 0);  // the end
  close(ends[0]);
}

TEST_F(Files, TheFolderIsListedOnceWithItsRegularFilesToldApart) {
  write_whole("plain", "x");
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("plain", "link");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  std::unordered_map<std::string, bool> regular;
  // Four entries with a limit of 4 are still accepted; one over is refused.
  ASSERT_TRUE(list_current_folder(regular, 4));
  EXPECT_EQ(regular, (std::unordered_map<std::string, bool>{
                         {"plain", true}, {"sub", false}, {"link", false}, {"fifo", false}}));
  // More entries than asked for: nothing is kept, as for a folder that cannot be read.
  EXPECT_FALSE(list_current_folder(regular, 3));
  // The map still held four entries from the first call, so being empty shows that it is cleared
  // on failure.
  EXPECT_TRUE(regular.empty());
}
