#include "platform/console.h"
#include <stdexcept>
// Stub: to be written.
void console_open() { throw std::logic_error("unwritten"); }
void console_close() { throw std::logic_error("unwritten"); }
void clear_screen() { throw std::logic_error("unwritten"); }
void goto_xy(int, int) { throw std::logic_error("unwritten"); }
bool key_waiting() { throw std::logic_error("unwritten"); }
int read_key() { throw std::logic_error("unwritten"); }
