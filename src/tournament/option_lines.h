#pragma once
// Option lines, as the command file and the save file both end: read in pieces the size of an
// 80-byte line buffer, each piece known by its first letter.
#include <cstdio>
#include <string>

#include "record/tournament.h"

/// Room of the buffer an option line is read into, terminator included.
constexpr int kLineRoom = 80;

/// Whether c is white space as isspace has it in the C locale.
bool is_space(int c);
/// Reads the next piece of a line like fgets into a kLineRoom buffer: up to kLineRoom - 1
/// bytes, ending after a line feed when one comes first; with drop_returns every carriage
/// return is skipped and not counted. False at the end of the file.
bool read_line_piece(std::FILE* stream, std::string& piece, bool drop_returns);
/// The text after the first '=' without the line end (LF or CR LF); empty when there is no '='.
std::string line_value(const std::string& line);
/// The first byte of an option line, an ASCII lower-case letter folded to upper case.
char option_letter(const std::string& line);
/// Acts on an option line of a kind both files hold (M=, X, D=, C=) by its letter; false for
/// any other letter, when nothing changes.
bool apply_shared_option(Tournament& t, char letter, const std::string& line);
