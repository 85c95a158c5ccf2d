#include "results/standings.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/translation.h"

namespace {

// Appends printf-formatted text to out.
__attribute__((format(printf, 2, 3))) void append_format(std::string& out, const char* format,
                                                         ...) {
  char small[160];
  std::va_list args;
  va_start(args, format);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) return;
  if (static_cast<std::size_t>(length) < sizeof small) {
    out.append(small, static_cast<std::size_t>(length));
    return;
  }
  // A long robot name: format again into room of the right size.
  std::size_t old_size = out.size();
  out.resize(old_size + static_cast<std::size_t>(length) + 1);
  va_start(args, format);
  std::vsnprintf(out.data() + old_size, static_cast<std::size_t>(length) + 1, format, args);
  va_end(args);
  out.resize(old_size + static_cast<std::size_t>(length));
}

// Appends text right-aligned in width columns, as "%*s" does (a longer text whole).
void append_right(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

// "%d" of value, in the end of buffer.
std::string_view decimal(long long value, char (&buffer)[24]) {
  char* end = buffer + sizeof buffer;
  char* p = end;
  unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  return {p, static_cast<std::size_t>(end - p)};
}

// Appends "%6.2f" of value. A float times 100 is exact in a double (24 bits and 7), so rounding
// that product to an integer, ties to even as printf rounds, gives printf's two decimals.
void append_percent(std::string& out, float value) {
  const double hundredths = std::fabs(static_cast<double>(value) * 100.0);
  if (!std::isfinite(hundredths) || hundredths >= 1e15) {
    append_format(out, "%6.2f", static_cast<double>(value));
    return;
  }
  const auto rounded = static_cast<long long>(std::nearbyint(hundredths));
  char digits[24];
  std::string text = std::signbit(value) ? "-" : "";
  text += decimal(rounded / 100, digits);
  text += '.';
  text += static_cast<char>('0' + rounded % 100 / 10);
  text += static_cast<char>('0' + rounded % 10);
  append_right(out, text, 6);
}

// A robot's row after its rank, as last formatted: an update after every encounter changes
// the results of a few robots only, and formatting the others again would be most of its cost.
struct RobotRow {
  std::string name;  // the roster name it was made for
  ScoreEntry entry;  // and the results
  std::string text;  // robot_row_text of them
  bool made = false;
};

std::vector<RobotRow> robot_rows;  // by roster index

}  // namespace

// Robot r's row after its rank, formatted again only when its name or results changed.
static const std::string& robot_row(const Tournament& t, int r) {
  if (robot_rows.size() <= static_cast<std::size_t>(r)) robot_rows.resize(r + 1);
  RobotRow& row = robot_rows[r];
  const ScoreEntry& entry = t.scoreboard[r];
  if (row.made && row.name == t.roster[r] && row.entry.games == entry.games &&
      row.entry.wins == entry.wins && row.entry.ties == entry.ties)
    return row.text;
  row.name = t.roster[r];
  row.entry = entry;
  row.made = true;
  row.text = robot_row_text(row.name, entry);
  return row.text;
}

std::string robot_row_text(const std::string& name, const ScoreEntry& entry) {
  // Built piece by piece: a printf call for the row would cost most of an update.
  std::string text;
  append_right(text, std::string_view(name.c_str()), 32);
  if (entry.games == 0) return text;
  char digits[24];
  text += ' ';
  append_right(text, decimal(entry.games, digits), 4);
  text += "   ";
  append_right(text, decimal(entry.wins, digits), 6);
  text += "   ";
  append_right(text, decimal(entry.ties, digits), 5);
  text += "    ";
  append_percent(text, efficiency(entry));
  return text;
}

float efficiency(const ScoreEntry& entry) {
  if (entry.games == 0) return -1.0f;
  double points = static_cast<double>(entry.wins) + static_cast<double>(entry.ties) / 3.0;
  return static_cast<float>(points * 100.0 / static_cast<double>(entry.games));
}

namespace {

// An efficiency as a fraction of whole numbers: points in thirds (3 x wins + ties) over games,
// the denominator made positive (the 3 of thirds of games is the same on both sides of a
// comparison). Products of two of them reach 2^64, beyond 64-bit integers: they are compared
// in 128 bits, exactly where their floats may be alike.
struct Thirds {
  bool played;
  __int128 points;
  __int128 games;
};

Thirds thirds_of(const ScoreEntry& entry) {
  if (entry.games == 0) return {false, 0, 0};
  __int128 points = 3 * static_cast<__int128>(entry.wins) + entry.ties;
  __int128 games = entry.games;
  if (games < 0) points = -points, games = -games;
  return {true, points, games};
}

}  // namespace

bool efficiency_above(const ScoreEntry& a, const ScoreEntry& b) {
  const Thirds x = thirds_of(a), y = thirds_of(b);
  if (!x.played || !y.played) return x.played && !y.played;
  return x.points * y.games > y.points * x.games;
}

bool same_efficiency(const ScoreEntry& a, const ScoreEntry& b) {
  return !efficiency_above(a, b) && !efficiency_above(b, a);
}

std::vector<int> rank_order(const Tournament& t) {
  const int n = std::max<int>(t.robot_count, 0);
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[i] = i;
  // This exchange sort decides the order of equal efficiencies; another sort would change it.
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j)
      if (efficiency_above(t.scoreboard[order[j]], t.scoreboard[order[i]]))
        std::swap(order[i], order[j]);
  return order;
}

std::vector<SharedRank> shared_ranks(const Tournament& t, const std::vector<int>& order) {
  std::vector<SharedRank> ranks(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const ScoreEntry& entry = t.scoreboard[order[i]];
    if (entry.games == 0) {
      ranks[i] = {0, false, false};
      continue;
    }
    const bool as_before = i > 0 && same_efficiency(t.scoreboard[order[i - 1]], entry);
    ranks[i] = {as_before ? ranks[i - 1].rank : static_cast<int>(i) + 1, as_before};
    if (as_before) ranks[i - 1].shared = true;
  }
  return ranks;
}

std::string rank_label(const SharedRank& rank) {
  if (!rank.ranked) return "\u2014";
  return std::to_string(rank.rank) + (rank.shared ? "=" : "");
}

std::vector<std::string> efficiency_texts(const Tournament& t, const std::vector<int>& order) {
  constexpr int kMostDecimals = 9;
  std::vector<std::string> texts(order.size());
  auto text_of = [&](std::size_t i, int decimals) {
    const ScoreEntry& entry = t.scoreboard[order[i]];
    // Two decimals of the stored float, as scores.txt prints them; more from the exact figure.
    const double value = decimals == 2 ? static_cast<double>(efficiency(entry))
                                       : 100.0 * (3.0 * entry.wins + entry.ties) /
                                             (3.0 * static_cast<double>(entry.games));
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::string(text);
  };
  for (std::size_t i = 0; i < order.size(); ++i)
    if (t.scoreboard[order[i]].games != 0) texts[i] = text_of(i, 2);
  // Each run of rows that two decimals show alike gets the decimals that part its different
  // efficiencies, all of the run the same.
  for (std::size_t begin = 0; begin < order.size();) {
    std::size_t end = begin + 1;
    while (end < order.size() && !texts[begin].empty() && texts[end] == texts[begin]) ++end;
    auto parts_all = [&](int decimals) {
      for (std::size_t i = begin + 1; i < end; ++i)
        if (!same_efficiency(t.scoreboard[order[i - 1]], t.scoreboard[order[i]]) &&
            text_of(i - 1, decimals) == text_of(i, decimals))
          return false;
      return true;
    };
    int decimals = 2;
    while (decimals < kMostDecimals && !parts_all(decimals)) ++decimals;
    if (decimals > 2)
      for (std::size_t i = begin; i < end; ++i) texts[i] = text_of(i, decimals);
    begin = end;
  }
  return texts;
}

std::string standings_text(const Tournament& t, int row_limit, uint32_t encounter_total,
                           bool shown) {
  std::string out;
  if (encounter_total == 0) {
    out = tr_if(shown, " Risultati finali:\n");
  } else {
    uint32_t done = t.current + t.played_before + 1;
    uint32_t whole = encounter_total + t.played_before;
    auto percent = static_cast<uint32_t>(static_cast<uint64_t>(done) * 100u / whole);
    append_format(out, tr_if(shown, " Risultati dopo %u incontri su %u (%u %%):\n"), done, whole,
                  percent);
  }
  out += tr_if(shown, "Pos                     Robot   - partite - vinte - patte -  eff.%");
  std::vector<int> order = rank_order(t);
  for (int i = 0; i < static_cast<int>(order.size()) && i < row_limit; ++i) {
    const int r = order[i];
    if (i + 1 < 10) {  // "%2d" of the rank, without a formatting call of its own
      out += "\n ";
      out += static_cast<char>('1' + i);
    } else {
      append_format(out, "\n%2d", i + 1);
    }
    out += robot_row(t, r);
  }
  return out;
}

void write_standings(const Tournament& t, std::FILE* stream, int row_limit,
                     uint32_t encounter_total) {
  std::string text = standings_text(t, row_limit, encounter_total, true);
  std::fwrite(text.data(), 1, text.size(), stream);
}
