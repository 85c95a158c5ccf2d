#pragma once
// What the DOS engine can be given: robot paths of DOS names and a command tail of 126
// characters at most.
#include <cstddef>
#include <string>
#include <vector>

/// The most characters DOS passes after a program's name, the leading space counted.
constexpr std::size_t kMaxDosCommandTail = 126;

/// Whether name is one DOS name as DOS shows it under its own name: one to eight characters,
/// then optionally a dot and one to three more, each an ASCII letter or digit or one of
/// !#$&'()-@^_`{}~, and not a device (CON, NUL, COM1 and the like, whatever follows).
bool is_dos_name(const std::string& name);
/// Whether path leads to a file that the DOS engine opens under the name as typed: relative,
/// every part a DOS name or ".", never "..".
bool is_dos_path(const std::string& path);
/// path as DOS writes it: each '/' a '\'.
std::string dos_path(const std::string& path);
/// The file DOS opens for path: dos_path in capitals, DOS knowing no case. Two paths of one
/// such name are one file for DOS.
std::string dos_file_name(const std::string& path);
/// The DOS command tail of args (args[0] the program, left out): a space before each other
/// argument.
std::size_t dos_command_tail_length(const std::vector<std::string>& args);
