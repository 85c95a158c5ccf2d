/*
 * Runs the console functions against real pipes, files and pseudo-terminals and compares the keys,
 * terminal modes and bytes that result. Input cases swap standard input of the test process
 * itself, and the fixture puts it back. Output cases fork a child, since it can have its own
 * standard output, and the parent reads back what the child wrote. The console keeps state between
 * calls, such as a key seen but not yet read, so reset_console_for_tests has to follow each swap
 * of a standard stream and come before the first console call.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

// Standard input is swapped for each case and put back afterwards.
class Console : public testing::Test {
 protected:
  void SetUp() override { reset_console_for_tests(); }
  void TearDown() override { reset_console_for_tests(); }
  // Makes fd standard input and closes fd.
  static void use_as_stdin(int fd) {
    // After the close, standard input is the only descriptor left here for what fd referred to. fd
    // must not be STDIN_FILENO itself: dup2 would then do nothing and close would leave no
    // standard input.
    dup2(fd, STDIN_FILENO);
    close(fd);
    reset_console_for_tests();
  }
  // GoogleTest builds a new fixture for each test, so this lives for one test and is destroyed
  // after TearDown has run.
  SavedStdin saved_stdin_;
};

// A pipe already holding bytes, its writing end closed: standard input that ends.
int pipe_holding(const std::string& bytes) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  // Nobody reads yet, so the bytes must fit in the pipe's own buffer, or this write would block
  // for good.
  EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(ends[1]);
  return ends[0];
}

// Stops at the end of the input and at an error alike. The pseudo-terminal cases depend on that,
// as reading there finishes with an error.
std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
  return text;
}

// The flags that make the key mode, as one comparable record.
struct Mode {
  tcflag_t iflag, oflag, cflag, lflag;
  // The control characters, copied with an explicit length because some of them can be 0. VMIN and
  // VTIME are among them, so a change to either shows in the comparison.
  std::string cc;
  bool operator==(const Mode&) const = default;
};

Mode mode_of(int fd) {
  termios t;
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return {t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag,
          std::string(reinterpret_cast<const char*>(t.c_cc), sizeof t.c_cc)};
}

// Keys arrive one by one, without line editing or echo, and a read returns as soon as one byte is
// there, with no timer. ISIG must stay on, so that the interrupt key still raises its signal.
bool is_key_mode(int fd) {
  termios t;
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return (t.c_lflag & (ICANON | ECHO)) == 0 && (t.c_lflag & ISIG) != 0 && t.c_cc[VMIN] == 1 &&
         t.c_cc[VTIME] == 0;
}

}  // namespace

TEST_F(Console, KeysFromInputThatIsNoTerminal) {
  enum class Source { Pipe, DevNull, File, Closed };
  // Each step: 'w' asks key_waiting (value 1 or 0), 'r' reads a key (value expected).
  struct Step {
    char call;
    int value;
  };
  // The end of the input reads as '\r', however often it is asked. A byte 0xff must come back as
  // 255 and a nul as 0, so that neither is taken for an error or the end. In the first case
  // key_waiting sees 'a' and holds it, and the next read_key must return that same 'a'; asking
  // twice before 'Q' must not lose or skip a byte.
  struct Case {
    const char* name;
    Source source;
    std::string bytes;
    std::vector<Step> steps;
  } cases[] = {
      {"pipe: bytes in order, held by key_waiting, then the end",
       Source::Pipe,
       std::string("a\xffQ\0", 4),
       {{'w', 1},
        {'r', 'a'},
        {'r', 255},
        {'w', 1},
        {'w', 1},
        {'r', 'Q'},
        {'r', 0},
        {'w', 0},
        {'r', '\r'},
        {'w', 0},
        {'r', '\r'}}},
      {"pipe read without asking first", Source::Pipe, "xy", {{'r', 'x'}, {'r', 'y'}, {'r', '\r'}}},
      {"pipe: the bytes of an escape sequence are keys each",
       Source::Pipe,
       "\x1bOQ",
       {{'r', 0x1b}, {'w', 1}, {'r', 'O'}, {'r', 'Q'}, {'r', '\r'}}},
      {"empty pipe", Source::Pipe, "", {{'w', 0}, {'r', '\r'}, {'r', '\r'}}},
      {"/dev/null", Source::DevNull, "", {{'w', 0}, {'r', '\r'}, {'w', 0}, {'r', '\r'}}},
      {"file: line ends are keys too",
       Source::File,
       "S\r\n",
       {{'r', 'S'}, {'w', 1}, {'r', '\r'}, {'r', '\n'}, {'w', 0}, {'r', '\r'}}},
      {"closed standard input", Source::Closed, "", {{'w', 0}, {'r', '\r'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    switch (c.source) {
      case Source::Pipe:
        use_as_stdin(pipe_holding(c.bytes));
        break;
      case Source::DevNull:
        use_as_stdin(open("/dev/null", O_RDONLY));
        break;
      case Source::File: {
        char path[] = "/tmp/vorlane-keys-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        // Writing left the offset at the end of the file; without going back the first read would
        // find no keys.
        lseek(fd, 0, SEEK_SET);
        // The name can go at once: the file itself lives until its last descriptor is closed.
        unlink(path);
        use_as_stdin(fd);
        break;
      }
      case Source::Closed:
        // Leaves no descriptor 0 at all, so reads fail instead of reporting an end; the keys
        // expected are those of an input that has ended.
        close(STDIN_FILENO);
        reset_console_for_tests();
        break;
    }
    console_open();  // no terminal: nothing to change
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      if (c.steps[i].call == 'w')
        EXPECT_EQ(key_waiting(), c.steps[i].value != 0);
      else
        EXPECT_EQ(read_key(), c.steps[i].value);
    }
    console_close();
  }
}

TEST_F(Console, KeyWaitingDoesNotWaitForAnOpenEmptyPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The writing end stays open, so the pipe is empty but has not ended: a plain read would block
  // here, while key_waiting must answer false at once.
  use_as_stdin(ends[0]);
  EXPECT_FALSE(key_waiting());
  EXPECT_FALSE(key_waiting());
  ASSERT_EQ(write(ends[1], "kz", 2), 2);
  EXPECT_TRUE(key_waiting());
  EXPECT_EQ(read_key(), 'k');
  // Closing the writer does not discard the 'z' still in the pipe; the end shows only after that
  // byte is read.
  close(ends[1]);
  EXPECT_EQ(read_key(), 'z');
  EXPECT_FALSE(key_waiting());
  EXPECT_EQ(read_key(), '\r');
}

// Runs write (which ends with _exit) in a child whose standard output is a new file; returns
// all it wrote there, and its wait status in *status when asked.
template <typename Write>
std::string output_into_file(Write write, int* status = nullptr) {
  char path[] = "/tmp/vorlane-output-XXXXXX";
  int out = mkstemp(path);
  EXPECT_GE(out, 0);
  pid_t child = fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    dup2(out, STDOUT_FILENO);
    // If this returned, the child would run on below as a second copy of the test.
    write();
  }
  int ended = 0;
  // The parent waits first and reads afterwards, which works because a file takes output of any
  // length. With a pipe, a child writing 100000 bytes could block while the parent waited for it.
  EXPECT_EQ(waitpid(child, &ended, 0), child);
  if (status) *status = ended;
  // Parent and child share one file offset through the inherited descriptor, so it now stands
  // after the child's last byte.
  lseek(out, 0, SEEK_SET);
  std::string text = read_all(out);
  close(out);
  unlink(path);
  return text;
}

TEST_F(Console, ReadKeyFlushesWhatWasPrintedFirst) {
  int status = 0;
  const std::string text = output_into_file(
      [] {
        int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, STDIN_FILENO);
        reset_console_for_tests();
        // With no line end, and into a file that stdio buffers fully, this text gets out only if
        // read_key flushes it.
        std::fputs("Premi un tasto", stdout);
        int key = read_key();
        _exit(key == '\r' ? 0 : 1);  // _exit drops whatever stdio still holds
      },
      &status);
  // The child cannot report a failed expectation to this process, so a wrong key comes back as
  // exit status 1.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text, "Premi un tasto");
}

// Clears, places the cursor at three places and marks the end, in a child whose standard
// output is a terminal or a file; returns all it wrote.
std::string screen_output(bool terminal) {
  auto draw = [] {
    reset_console_for_tests();
    clear_screen();
    goto_xy(1, 1);
    // The column comes first and the row second, while the terminal sequence has them the other
    // way round: this call must give ESC[5;12H.
    goto_xy(12, 5);
    goto_xy(80, 25);
    std::fputs("|", stdout);
    std::fflush(stdout);
    _exit(0);
  };
  if (terminal) {
    int master = -1;
    // The child gets a new pseudo-terminal as its standard input, output and error; the parent
    // keeps the master end, where the child's output can be read.
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    EXPECT_GE(child, 0);
    if (child == 0) draw();
    std::string text = read_all(master);  // ends with EIO once the child has gone
    close(master);
    // Waiting comes after reading, the reverse of output_into_file: a terminal holds only a
    // limited amount of unread output, and a child blocked on it would never end.
    waitpid(child, nullptr, 0);
    return text;
  }
  return output_into_file(draw);
}

TEST_F(Console, ScreenControlOnlyOnATerminal) {
  // On a terminal a clear is cursor home and erase, ESC[H ESC[2J. In a file neither the clear nor
  // the cursor moves may leave a byte, so only the mark remains.
  struct Case {
    const char* name;
    bool terminal;
    std::string expected;
  } cases[] = {
      {"terminal", true, "\x1b[H\x1b[2J\x1b[1;1H\x1b[5;12H\x1b[25;80H|"},
      {"file", false, "|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(screen_output(c.terminal), c.expected);
  }
}

// In a child whose standard output is a file, with line ends tracked or not, writes each piece
// in turn ("|" clears the screen, "flush" flushes, "status" shows and erases a status line);
// returns all it wrote.
std::string piped_output(const std::vector<std::string>& pieces, bool tracked) {
  return output_into_file([&] {
    reset_console_for_tests();
    // Comes before the first piece is written, so that no output escapes the tracking.
    if (tracked) track_line_ends();
    for (const std::string& piece : pieces) {
      if (piece == "|")
        clear_screen();
      else if (piece == "flush")
        std::fflush(stdout);
      else if (piece == "status")
        show_status_line(25, "progress"), erase_status_line(25);
      else
        std::fwrite(piece.data(), 1, piece.size(), stdout);
    }
    std::fflush(stdout);
    _exit(0);
  });
}

TEST_F(Console, ClearScreenOffATerminalEndsTheLine) {
  // Off a terminal a clear only ends a line that is still open. For "a", clear, clear, "b" the
  // first clear writes '\n' after the 'a', the second finds the line ended and writes nothing, and
  // the result is "a\nb". What counts is the last byte written, whether it is still in the stdio
  // buffer or already flushed.
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string expected;
    bool tracked = true;
  } cases[] = {
      {"at the very start: nothing", {"|", "a"}, "a"},
      {"after text without a line end", {"header", "|", "next"}, "header\nnext"},
      {"after a line end: nothing", {"line\n", "|", "next"}, "line\nnext"},
      {"two clears in a row end one line", {"a", "|", "|", "b"}, "a\nb"},
      {"a line end already flushed", {"a\n", "flush", "|", "b"}, "a\nb"},
      {"text flushed, then a clear", {"a", "flush", "|", "b"}, "a\nb"},
      {"a carriage return is no line end", {"a\r", "|"}, "a\r\n"},
      {"a large block written past the buffer",
       {std::string(100000, 'x'), "|"},
       std::string(100000, 'x') + "\n"},
      {"no status line off a terminal", {"a", "status", "|"}, "a\n"},
      {"untracked: a clear writes nothing", {"a", "|", "b"}, "ab", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(piped_output(c.pieces, c.tracked), c.expected);
  }
}

TEST_F(Console, ClearScreenOnATerminalTracksNothing) {
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    reset_console_for_tests();
    track_line_ends();  // on a terminal stdout stays as it is
    std::fputs("a", stdout);
    clear_screen();
    std::fputs("b", stdout);
    std::fflush(stdout);
    _exit(0);
  }
  // Read before the wait, so that the child cannot block on a full terminal.
  std::string text = read_all(master);
  close(master);
  waitpid(child, nullptr, 0);
  // The 'a' leaves its line open, yet no '\n' comes before the clear sequence, unlike in a tracked
  // file. The sequence also keeps its place between the two letters.
  EXPECT_EQ(text, "a\x1b[H\x1b[2Jb");
}

// The status line in a child under a pseudo-terminal of the given size; returns all it wrote.
std::string status_line_output(unsigned short rows, unsigned short columns) {
  int master = -1;
  // The order is rows, columns, then the size in pixels, which is left at 0.
  winsize size{rows, columns, 0, 0};
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  EXPECT_GE(child, 0);
  if (child == 0) {
    reset_console_for_tests();
    ScreenSize now = screen_size();
    // Prints the size as screen_size gives it, so that the expected text shows it next to the row
    // the status line then uses.
    std::printf("%dx%d|", now.rows, now.columns);
    show_status_line(now.rows, "progress");
    erase_status_line(now.rows);
    std::fflush(stdout);
    _exit(0);
  }
  std::string text = read_all(master);
  close(master);
  waitpid(child, nullptr, 0);
  return text;
}

TEST_F(Console, StatusLineOnTheRowAskedKeepsTheCursor) {
  // Expected bytes in order: ESC 7 saves the cursor, ESC[25;1H goes to the row, ESC[2K erases it,
  // ESC[7m and ESC[0m put the text in reverse video, ESC 8 restores the cursor. Erasing does the
  // same without the text. The literals are split before 7 and 8 because a hex escape takes every
  // hex digit that follows, so "\x1b7" would be read as one escape.
  struct Case {
    unsigned short rows, columns;
    std::string expected;
  } cases[] = {
      {25, 80,
       "25x80|\x1b"
       "7\x1b[25;1H\x1b[2K\x1b[7mprogress\x1b[0m\x1b"
       "8"
       "\x1b"
       "7\x1b[25;1H\x1b[2K\x1b"
       "8"},
      {50, 132,
       "50x132|\x1b"
       "7\x1b[50;1H\x1b[2K\x1b[7mprogress\x1b[0m\x1b"
       "8"
       "\x1b"
       "7\x1b[50;1H\x1b[2K\x1b"
       "8"},
      // A terminal that tells no size: the 25 rows of 80 columns of the screen VORLANE was for.
      {0, 0,
       "25x80|\x1b"
       "7\x1b[25;1H\x1b[2K\x1b[7mprogress\x1b[0m\x1b"
       "8"
       "\x1b"
       "7\x1b[25;1H\x1b[2K\x1b"
       "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows");
    EXPECT_EQ(status_line_output(c.rows, c.columns), c.expected);
  }
}

TEST_F(Console, TheFixedSizeOffATerminal) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int null_output = open("/dev/null", O_WRONLY);
    dup2(null_output, STDOUT_FILENO);
    reset_console_for_tests();
    ScreenSize size = screen_size();
    // Packed into one exit status, because an expectation failing in the child would not reach the
    // parent's test result.
    bool fixed = size.rows == 25 && size.columns == 80 && !screen_is_terminal();
    _exit(fixed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Console, TerminalModeSetAndRestored) {
  int master = -1, slave = -1;
  // Both ends stay in this process: the slave becomes standard input, and the master must stay
  // open until the end, as closing it would hang up the terminal.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  use_as_stdin(slave);
  const Mode before = mode_of(STDIN_FILENO);
  // If the terminal began in key mode, the checks after console_open would prove nothing.
  ASSERT_FALSE(is_key_mode(STDIN_FILENO));

  console_close();  // never opened: the terminal is not touched
  EXPECT_EQ(mode_of(STDIN_FILENO), before);

  console_open();
  EXPECT_TRUE(is_key_mode(STDIN_FILENO));
  Mode keys = mode_of(STDIN_FILENO);
  EXPECT_EQ(keys.iflag, before.iflag);
  EXPECT_EQ(keys.oflag, before.oflag);
  EXPECT_EQ(keys.cflag, before.cflag);
  // Only line editing and echo may be switched off; every other local flag has to stay as it was.
  EXPECT_EQ(keys.lflag, before.lflag & ~tcflag_t(ICANON | ECHO));

  console_close();
  EXPECT_EQ(mode_of(STDIN_FILENO), before);

  // A second close leaves alone whatever the terminal was given since.
  termios other;
  tcgetattr(STDIN_FILENO, &other);
  // Makes a mode that differs from the one saved at console_open, so a second restore would show
  // as echo coming back.
  other.c_lflag &= ~ECHO;
  tcsetattr(STDIN_FILENO, TCSANOW, &other);
  const Mode changed = mode_of(STDIN_FILENO);
  console_close();
  EXPECT_EQ(mode_of(STDIN_FILENO), changed);
  close(master);
}

TEST_F(Console, SuspendsNest) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  use_as_stdin(slave);
  const Mode before = mode_of(STDIN_FILENO);
  console_open();
  // 's' suspend, 'r' resume, 'c' close; then whether the key mode is in force.
  struct Step {
    char call;
    bool key_mode;
  } steps[] = {
      {'s', false}, {'s', false}, {'r', false},
      {'r', true},  {'r', true},  // one resume too many changes nothing
      {'s', false}, {'r', true},  {'c', false},
      {'s', false}, {'r', false},  // closed for good
  };
  // The suspends are counted: after two of them the first resume still leaves the terminal in its
  // original mode, and the second brings the key mode back. The resume too many must not be
  // counted, or the next suspend would have no effect. After the close a suspend and resume pair
  // must not bring the key mode back.
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i) + " " + steps[i].call);
    if (steps[i].call == 's') console_suspend();
    if (steps[i].call == 'r') console_resume();
    if (steps[i].call == 'c') console_close();
    EXPECT_EQ(is_key_mode(STDIN_FILENO), steps[i].key_mode);
    // Out of key mode the whole original mode must be back, not only the flags is_key_mode looks
    // at.
    if (!steps[i].key_mode) {
      EXPECT_EQ(mode_of(STDIN_FILENO), before);
    }
  }
  close(master);
}

TEST_F(Console, SingleKeysWithoutEchoOnATerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  use_as_stdin(slave);
  console_open();
  ASSERT_EQ(write(master, "x", 1), 1);  // no Enter after it
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  // Waits at most five seconds, so a terminal still gathering a whole line fails here instead of
  // blocking in read_key.
  ASSERT_EQ(poll(&input, 1, 5000), 1) << "a single key was not readable";
  EXPECT_TRUE(key_waiting());
  EXPECT_EQ(read_key(), 'x');
  // The terminal would send an echoed key back to the master, where it could be read.
  struct pollfd echo = {master, POLLIN, 0};
  EXPECT_EQ(poll(&echo, 1, 0), 0) << "the key was echoed";
  console_close();
  close(master);
}

TEST_F(Console, EscapeSequenceIsOneKeyOnATerminal) {
  // On a terminal an escape sequence counts as a single key 0x1b and the rest of it is dropped,
  // while from a pipe the same bytes are separate keys. "\x1b[15~" followed by "S" gives 0x1b and
  // then 'S'; with Alt and 's' the 's' is dropped as well. Escape alone must be returned even
  // though no byte follows and the master is still open.
  struct Case {
    const char* name;
    std::string typed;
    bool ask_first;         // key_waiting sees the first key before read_key takes it
    std::vector<int> keys;  // what read_key gives, in order
  } cases[] = {
      {"F2",
       "\x1bOQ"
       "x",
       false,
       {0x1b, 'x'}},
      {"F4 seen by key_waiting",
       "\x1bOS"
       "n",
       true,
       {0x1b, 'n'}},
      {"F5",
       "\x1b[15~"
       "S",
       false,
       {0x1b, 'S'}},
      {"arrow up",
       "\x1b[A"
       "q",
       true,
       {0x1b, 'q'}},
      {"Alt with a key",
       "\x1bs"
       "Q",
       false,
       {0x1b, 'Q'}},
      {"Escape alone", "\x1b", false, {0x1b}},
      {"plain keys stay keys", "QSN", false, {'Q', 'S', 'N'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    use_as_stdin(slave);
    console_open();
    // Written in one call, so the rest of a sequence is there when read_key looks past its first
    // byte.
    ASSERT_EQ(write(master, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    // Stops the test if nothing arrives, as read_key would otherwise wait without limit.
    ASSERT_EQ(poll(&input, 1, 5000), 1);
    if (c.ask_first) {
      EXPECT_TRUE(key_waiting());
    }
    for (int key : c.keys) EXPECT_EQ(read_key(), key);
    EXPECT_FALSE(key_waiting()) << "a byte of the sequence was left as a key";
    // Closed before the next case swaps standard input, so the saved mode goes back to the
    // terminal it came from.
    console_close();
    close(master);
  }
}
