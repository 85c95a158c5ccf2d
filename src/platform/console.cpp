#include "platform/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/signals.h"

namespace {

// The terminal on standard input, when there is one.
bool terminal_open = false;  // console_open put it in key mode and console_close has not run
bool mode_saved = false;     // original_mode holds the mode found at the first console_open
termios original_mode;       // the mode the user had, given back on every way out
termios key_mode;            // non-canonical, no echo, signals kept, one byte per read
int suspend_depth = 0;       // console_suspend calls not yet undone

// Standard input seen as a stream of keys.
int held_key = -1;         // a byte read by key_waiting and not yet returned by read_key
bool input_ended = false;  // a read found the end of standard input (or failed for good)

// Whether standard output is a terminal: -1 not asked yet, then 0 or 1.
int stdout_terminal = -1;

bool output_is_terminal() {
  if (stdout_terminal < 0) stdout_terminal = isatty(STDOUT_FILENO) ? 1 : 0;
  return stdout_terminal == 1;
}

// Off a terminal, standard output is a stream of our own over descriptor 1 that notes the last
// byte it passed on, so that a clear screen can tell whether the output ends in a line end.
bool line_ends_tracked = false;         // stdout is that stream
std::FILE* untracked_stdout = nullptr;  // the stream stdout was before
int last_output_byte = -1;              // the last byte written to descriptor 1; -1 before any

// The stream's write: all of data to descriptor 1, retried after a signal, a short write and a
// refusal for the moment. A closed pipe or a full disk stops it: the stream notes the error.
ssize_t write_tracked(void*, const char* data, std::size_t size) {
  const std::size_t done = write_descriptor(STDOUT_FILENO, data, size);
  if (done > 0) last_output_byte = static_cast<unsigned char>(data[done - 1]);
  return static_cast<ssize_t>(done);
}

void set_mode(const termios& mode) { tcsetattr(STDIN_FILENO, TCSADRAIN, &mode); }

// Reads one byte of standard input: the byte, -1 to try again, or -2 at the end of input.
int read_byte() {
  unsigned char byte = 0;
  ssize_t got = read(STDIN_FILENO, &byte, 1);
  if (got == 1) return byte;
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
  // Nothing more will come: the end of a pipe or file, or a terminal that has gone.
  input_ended = true;
  return -2;
}

// The bytes of an escape sequence after its ESC come in one write: this long between two of them
// at most, so that Escape pressed alone is seen at once.
constexpr int kSequenceGapMs = 50;

// The next byte of a sequence, when one comes within the gap; -1 when none does.
int sequence_byte() {
  struct pollfd input = {};
  input.fd = STDIN_FILENO;
  input.events = POLLIN;
  if (poll(&input, 1, kSequenceGapMs) <= 0) return -1;
  int byte = read_byte();
  return byte >= 0 ? byte : -1;
}

// On a terminal a function or arrow key sends an escape sequence: its other bytes are read and
// dropped, so that the whole sequence is one key, ESC, and none of its letters acts as a key.
int whole_key(int byte) {
  if (byte != 0x1b || !terminal_open) return byte;
  int next = sequence_byte();
  if (next == '[') {
    // Parameters and intermediates, up to one final byte from '@' to '~'.
    do next = sequence_byte();
    while (next >= 0 && (next < 0x40 || next > 0x7e));
  } else if (next == 'O') {
    sequence_byte();  // one byte more: F1 to F4 and the keypad
  }
  // Any other byte after ESC is a key pressed with Alt: the pair is one key too.
  return byte;
}

// Waits for the next key; at the end of input returns '\r'.
int next_key() {
  if (held_key >= 0) {
    int key = held_key;
    held_key = -1;
    return key;
  }
  while (!input_ended) {
    check_signals();
    if (!wait_for_signals(STDIN_FILENO)) continue;
    int byte = read_byte();
    if (byte >= 0) return whole_key(byte);
  }
  // At the end of input a wait ends as if a key other than N, S and Q were pressed.
  return '\r';
}

}  // namespace

void console_open() {
  track_line_ends();
  set_suspend_hooks(console_suspend, console_resume);
  if (!isatty(STDIN_FILENO)) return;
  if (!mode_saved) {
    if (tcgetattr(STDIN_FILENO, &original_mode) != 0) return;
    mode_saved = true;
  }
  key_mode = original_mode;
  key_mode.c_lflag &= ~(ICANON | ECHO);
  key_mode.c_cc[VMIN] = 1;
  key_mode.c_cc[VTIME] = 0;
  terminal_open = true;
  if (suspend_depth == 0) set_mode(key_mode);
}

void console_close() {
  if (!terminal_open) return;
  set_mode(original_mode);
  terminal_open = false;
}

void console_suspend() {
  if (suspend_depth++ == 0 && terminal_open) set_mode(original_mode);
}

void console_resume() {
  if (suspend_depth == 0) return;
  if (--suspend_depth == 0 && terminal_open) set_mode(key_mode);
}

void clear_screen() {
  if (output_is_terminal()) {
    std::fputs("\x1b[H\x1b[2J", stdout);
    return;
  }
  if (!line_ends_tracked) return;
  std::fflush(stdout);  // the last byte is known once it has left the buffer
  if (last_output_byte >= 0 && last_output_byte != '\n') std::fputc('\n', stdout);
}

void goto_xy(int column, int row) {
  if (output_is_terminal()) std::printf("\x1b[%d;%dH", row, column);
}

bool key_waiting() {
  if (held_key >= 0) return true;
  if (input_ended) return false;
  struct pollfd input = {};
  input.fd = STDIN_FILENO;
  input.events = POLLIN;
  if (poll(&input, 1, 0) <= 0) return false;
  int byte = read_byte();
  if (byte < 0) return false;
  held_key = whole_key(byte);
  return true;
}

int read_key() {
  std::fflush(stdout);
  int key = next_key();
  // A signal that came with the key is acted on before the key is.
  check_pending_signals();
  return key;
}

void track_line_ends() {
  if (line_ends_tracked || output_is_terminal()) return;
  cookie_io_functions_t io = {nullptr, write_tracked, nullptr, nullptr};
  std::FILE* tracked = fopencookie(nullptr, "w", io);
  if (!tracked) return;  // no memory: clear screens then write nothing, as on DOS
  if (setvbuf(tracked, nullptr, _IOFBF, BUFSIZ) != 0 || std::fflush(stdout) != 0) {
    std::fclose(tracked);
    return;
  }
  // The stream that stdout was stays open on descriptor 1, empty, and is never used again.
  untracked_stdout = stdout;
  stdout = tracked;
  line_ends_tracked = true;
}

bool screen_is_terminal() { return output_is_terminal(); }

ScreenSize screen_size() {
  ScreenSize size;
  winsize window{};
  if (!output_is_terminal() || ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0) return size;
  if (window.ws_row > 0) size.rows = window.ws_row;
  if (window.ws_col > 0) size.columns = window.ws_col;
  return size;
}

void show_status_line(int row, const std::string& text) {
  if (!output_is_terminal()) return;
  // ESC 7 and ESC 8 keep the cursor, so the line can be drawn whatever the program is doing.
  std::printf(
      "\x1b"
      "7\x1b[%d;1H\x1b[2K\x1b[7m%s\x1b[0m\x1b"
      "8",
      row, text.c_str());
  std::fflush(stdout);
}

void erase_status_line(int row) {
  if (!output_is_terminal()) return;
  std::printf(
      "\x1b"
      "7\x1b[%d;1H\x1b[2K\x1b"
      "8",
      row);
  std::fflush(stdout);
}

void reset_console_for_tests() {
  terminal_open = false;
  mode_saved = false;
  suspend_depth = 0;
  held_key = -1;
  input_ended = false;
  stdout_terminal = -1;
  last_output_byte = -1;
  if (line_ends_tracked) {
    std::fflush(stdout);
    std::FILE* tracked = stdout;
    stdout = untracked_stdout;
    std::fclose(tracked);  // descriptor 1 stays open: the stream has no close of its own
    line_ends_tracked = false;
  }
}
