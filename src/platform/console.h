#pragma once
// The console: screen control on standard output, single keys from standard input.
#include <string>

/// Puts a terminal on standard input into single-key, no-echo mode; remembers the old mode.
/// Also calls track_line_ends.
void console_open();
/// Gives the terminal back the mode it had before console_open; harmless when repeated.
void console_close();
/// Gives the terminal its original mode while someone else has it (a command, a stop);
/// calls nest, and only the outermost one changes the terminal.
void console_suspend();
/// Undoes one console_suspend; the outermost one puts the single-key mode back.
void console_resume();
/// Clears the screen and puts the cursor top left. Off a terminal it ends the line instead,
/// unless the output is empty or already ends in a line end (see track_line_ends).
void clear_screen();
/// Puts the cursor at a 1-based column and row; nothing when standard output is no terminal.
void goto_xy(int column, int row);
/// Whether a key is waiting, without waiting; never once standard input has ended.
bool key_waiting();
/// Reads one key without echo, waiting for it; at the end of input returns '\r'. On a terminal
/// an escape sequence (a function or arrow key) is one key, ESC; from a pipe or a file every
/// byte is a key. Throws Interrupted when a signal calls for a fatal stop while it waits or
/// arrived with the key.
int read_key();
/// Off a terminal, has standard output remember its last byte, so that a clear screen knows
/// whether a line end is wanted; without it a clear screen writes nothing there. Done once.
void track_line_ends();
/// Whether standard output is a terminal.
bool screen_is_terminal();

/// The size of the terminal on standard output.
struct ScreenSize {
  int rows = 25;
  int columns = 80;
  bool operator==(const ScreenSize&) const = default;
};
/// The terminal's size now; 25 rows of 80 columns when it cannot be told.
ScreenSize screen_size();
/// On a terminal: writes text in reverse video on a row cleared first, and puts the cursor
/// back where it was; the text must fit the row. Nothing off a terminal.
void show_status_line(int row, const std::string& text);
/// On a terminal: clears a row and puts the cursor back where it was. Nothing off a terminal.
void erase_status_line(int row);

/// Tests only: forgets the saved mode, a held key, the end of input and whether stdout is a
/// terminal, and gives stdout back the stream it had before track_line_ends, so that the next
/// call asks again.
void reset_console_for_tests();
