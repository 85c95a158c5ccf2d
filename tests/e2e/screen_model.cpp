/*
 * Replays terminal output into a grid of characters, so that a test can ask what text stands on a
 * row and where the cursor is. The bytes go through feed, which hands printable ones to put and
 * CSI sequences to csi; both work on the same cells, cursor and pending wrap. The parser keeps
 * nothing between calls, so an escape sequence has to arrive whole in one call.
 */
#include "e2e/screen_model.h"

#include <algorithm>
#include <cstdlib>

ScreenModel::ScreenModel(int rows, int columns)
    : cells_(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), ' ')),
      columns_(columns) {}

void ScreenModel::resize(int rows, int columns) {
  cells_.resize(static_cast<std::size_t>(rows),
                std::string(static_cast<std::size_t>(columns), ' '));
  for (std::string& r : cells_) r.resize(static_cast<std::size_t>(columns), ' ');
  columns_ = columns;
  // Rows go and come at the bottom, so a cursor on row 40 of 40 lands on row 25 of 25. The saved
  // cursor is left alone here and clamped when ESC 8 restores it.
  row_ = std::min(row_, rows - 1);
  column_ = std::min(column_, columns - 1);
}

std::string ScreenModel::row(int number) const {
  if (number < 1 || number > rows()) return "";
  std::string text = cells_[static_cast<std::size_t>(number - 1)];
  // On a blank row the search gives npos, and npos + 1 is 0, so the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void ScreenModel::line_feed() {
  if (row_ + 1 < rows()) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin());
  cells_.push_back(std::string(static_cast<std::size_t>(columns_), ' '));
}

void ScreenModel::put(char c) {
  // The wrap waits for the next character: a row filled to its last column and then ended by CR LF
  // moves down one row, not two.
  if (wrap_pending_) {
    column_ = 0;
    line_feed();
    wrap_pending_ = false;
  }
  cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = c;
  if (column_ + 1 < columns_)
    ++column_;
  else
    wrap_pending_ = true;
}

void ScreenModel::csi(const std::string& params, char final) {
  std::vector<int> numbers;
  std::size_t start = 0;
  // "25;1" gives 25 and 1; an empty string still gives one 0, which number() replaces by the
  // default, so a bare H goes to the top left.
  while (start <= params.size()) {
    std::size_t end = params.find(';', start);
    if (end == std::string::npos) end = params.size();
    numbers.push_back(std::atoi(params.substr(start, end - start).c_str()));
    start = end + 1;
  }
  auto number = [&](std::size_t i, int otherwise) {
    return i < numbers.size() && numbers[i] > 0 ? numbers[i] : otherwise;
  };
  wrap_pending_ = false;
  std::string blank(static_cast<std::size_t>(columns_), ' ');
  auto& line = cells_[static_cast<std::size_t>(row_)];
  switch (final) {
    case 'H':
      row_ = std::min(number(0, 1), rows()) - 1;
      column_ = std::min(number(1, 1), columns_) - 1;
      break;
    case 'J':
      if (number(0, 0) == 2) {
        std::fill(cells_.begin(), cells_.end(), blank);
      } else {
        // As many blanks go in as characters come out: put indexes by column and needs full-width
        // rows.
        line.replace(static_cast<std::size_t>(column_), std::string::npos,
                     blank.substr(static_cast<std::size_t>(column_)));
        for (std::size_t r = static_cast<std::size_t>(row_) + 1; r < cells_.size(); ++r)
          cells_[r] = blank;
      }
      break;
    case 'K':
      if (number(0, 0) == 2)
        line = blank;
      else
        line.replace(static_cast<std::size_t>(column_), std::string::npos,
                     blank.substr(static_cast<std::size_t>(column_)));
      break;
    default:
      break;  // 'm' and anything else: no change of text
  }
}

void ScreenModel::feed(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1b' && i + 1 < bytes.size()) {
      const char next = bytes[i + 1];
      if (next == '7' || next == '8') {
        if (next == '7') {
          saved_row_ = row_;
          saved_column_ = column_;
        } else {
          row_ = std::min(saved_row_, rows() - 1);
          column_ = std::min(saved_column_, columns_ - 1);
          wrap_pending_ = false;
        }
        ++i;
        continue;
      }
      if (next == '[') {
        std::size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
        if (end == bytes.size()) return;
        csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
        // Stops on the final byte, and the loop's own step moves past it.
        i = end;
        continue;
      }
      continue;
    }
    if (c == '\r') {
      column_ = 0;
      wrap_pending_ = false;
    } else if (c == '\n') {
      line_feed();
      wrap_pending_ = false;
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      put(c);
    }
  }
}
