#include "results/pairs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "results/save_line_numbers.h"

namespace {

// Bytes of a pair line before its line feed: the save reader takes lines in pieces of 79.
constexpr std::size_t kPairLineRoom = 78;

// The table holds the roster's robots only: one of 12 robots is less than 2 KB, where one of the
// most robots would be 768 KB to clear at the first run of every tournament.
std::size_t cell(const Tournament& t, int row, int column) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(t.robot_count) +
         static_cast<std::size_t>(column);
}

}  // namespace

PairEntry pair_entry(const Tournament& t, int row, int column) {
  return t.pairs.empty() ? PairEntry{} : t.pairs[cell(t, row, column)];
}

PairEntry& pair_entry_to_change(Tournament& t, int row, int column) {
  if (t.pairs.empty())
    t.pairs.resize(static_cast<std::size_t>(t.robot_count) *
                   static_cast<std::size_t>(t.robot_count));
  return t.pairs[cell(t, row, column)];
}

void add_run_to_pairs(Tournament& t, const std::vector<uint8_t>& seats, int matches,
                      const std::vector<int>& wins, const std::vector<int>& ties) {
  for (std::size_t s = 0; s < seats.size(); ++s)
    for (std::size_t u = 0; u < seats.size(); ++u) {
      if (seats[s] == seats[u]) continue;
      PairEntry& entry = pair_entry_to_change(t, seats[s], seats[u]);
      entry.games += matches;
      entry.wins += wins[s];
      entry.ties += ties[s];
    }
}

std::vector<PairEntry> pairs_among(const Tournament& t, const std::vector<uint8_t>& seats) {
  std::vector<PairEntry> figures;
  figures.reserve(seats.size() * seats.size());
  for (uint8_t row : seats)
    for (uint8_t column : seats) figures.push_back(pair_entry(t, row, column));
  return figures;
}

void restore_pairs(Tournament& t, const std::vector<uint8_t>& seats,
                   const std::vector<PairEntry>& figures) {
  if (t.pairs.empty() || figures.size() != seats.size() * seats.size()) return;
  std::size_t k = 0;
  for (uint8_t row : seats)
    for (uint8_t column : seats) t.pairs[cell(t, row, column)] = figures[k++];
}

std::string pair_save_lines(const Tournament& t) {
  std::string text;
  if (t.pairs.empty()) return text;
  for (int row = 0; row < t.robot_count; ++row) {
    std::string line;
    for (int column = 0; column < t.robot_count; ++column) {
      const PairEntry& entry = t.pairs[cell(t, row, column)];
      const std::string figures = std::to_string(entry.games) + ' ' + std::to_string(entry.wins) +
                                  ' ' + std::to_string(entry.ties);
      // A pair without games ends the line: the next one says where it starts.
      if (entry.games == 0 && entry.wins == 0 && entry.ties == 0) {
        if (!line.empty()) text += line + '\n';
        line.clear();
        continue;
      }
      if (!line.empty() && line.size() + 1 + figures.size() > kPairLineRoom) {
        text += line + '\n';
        line.clear();
      }
      if (line.empty())
        line = "P=" + std::to_string(row) + ' ' + std::to_string(column) + ' ' + figures;
      else
        line += ' ' + figures;
    }
    if (!line.empty()) text += line + '\n';
  }
  return text;
}

bool read_pair_line(Tournament& t, const std::string& line) {
  if (line.size() < 2 || (line[0] != 'P' && line[0] != 'p') || line[1] != '=') return false;
  std::size_t i = 2;
  int64_t row = 0, column = 0;
  if (!take_number(line, i, row) || !take_number(line, i, column)) return false;
  if (row < 0 || row >= t.robot_count || column < 0 || column >= t.robot_count) return false;
  std::vector<PairEntry> figures;
  while (!at_end(line, i)) {
    int64_t values[3];
    for (int64_t& value : values)
      if (!take_number(line, i, value) || value < INT32_MIN || value > INT32_MAX) return false;
    if (values[0] < 0) return false;
    figures.push_back(PairEntry{static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1]),
                                static_cast<int32_t>(values[2])});
  }
  if (figures.empty() || column + static_cast<int64_t>(figures.size()) > t.robot_count)
    return false;
  // A robot never plays itself.
  if (row >= column && row < column + static_cast<int64_t>(figures.size())) return false;
  for (std::size_t k = 0; k < figures.size(); ++k)
    pair_entry_to_change(t, static_cast<int>(row), static_cast<int>(column + k)) = figures[k];
  return true;
}
