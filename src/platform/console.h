#pragma once
// The console: screen control on standard output, single keys from standard input.

/// Puts a terminal on standard input into single-key, no-echo mode; remembers the old mode.
void console_open();
/// Gives the terminal back the mode it had before console_open; harmless when repeated.
void console_close();
/// Clears the screen and puts the cursor top left; nothing when standard output is no terminal.
void clear_screen();
/// Puts the cursor at a 1-based column and row; nothing when standard output is no terminal.
void goto_xy(int column, int row);
/// Whether a key is waiting, without waiting; never once standard input has ended.
bool key_waiting();
/// Reads one key without echo, waiting for it; at the end of input returns '\r'.
/// Throws Interrupted when a signal calls for a fatal stop while it waits.
int read_key();
