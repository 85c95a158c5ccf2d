#pragma once
// A small model of a VT100 screen, enough to see where VORLANE's output lands: printable
// characters, CR, LF (scrolling at the bottom), ESC 7 / ESC 8, and the CSI sequences H, J, K
// and m (the last ignored). Everything else is ignored.
#include <string>
#include <vector>

class ScreenModel {
 public:
  ScreenModel(int rows, int columns);
  /// Interprets bytes written to the terminal.
  void feed(const std::string& bytes);
  /// The window's new size, as a terminal that keeps the top left corner.
  void resize(int rows, int columns);
  /// The text of a 1-based row, trailing blanks dropped.
  std::string row(int number) const;
  /// The 1-based row and column of the cursor.
  int cursor_row() const { return row_ + 1; }
  int cursor_column() const { return column_ + 1; }
  int rows() const { return static_cast<int>(cells_.size()); }

 private:
  void put(char c);
  void line_feed();
  void csi(const std::string& params, char final);

  std::vector<std::string> cells_;  // one string of `columns_` characters a row
  int columns_;
  int row_ = 0, column_ = 0;  // 0-based
  int saved_row_ = 0, saved_column_ = 0;
  bool wrap_pending_ = false;  // the last column was written: the next character wraps
};
