#include "results/pair_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/translation.h"
#include "results/pairs.h"
#include "results/report_text.h"
#include "results/standings.h"

namespace {

// 100 x points / whole in a whole percent, an exact half rounded to the even percent, so that a
// figure and its mirror (100 less it) round alike; points and whole in thirds of a point.
int whole_percent(int64_t points, int64_t whole) {
  const int64_t scaled = 100 * points;
  int64_t percent = scaled / whole;
  const int64_t twice_rest = 2 * (scaled % whole);
  if (twice_rest > whole || (twice_rest == whole && percent % 2 != 0)) ++percent;
  return static_cast<int>(percent);
}

// As printf's "%.2f" writes it, without its cost: a page may hold tens of thousands.
std::string two_decimals(double value) {
  char text[32];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return std::string(text, end.ptr);
}

// The hover text of a cell.
std::string cell_title(const std::string& row, const std::string& column, const PairCell& cell,
                       bool face_to_face) {
  std::string title = row + tr(" contro ") + column + ": ";
  if (!cell.met) return title + tr("mai insieme");
  title += std::to_string(cell.games) + (cell.games == 1 ? tr(" partita") : tr(" partite"));
  if (face_to_face)
    return title + ", " + std::to_string(cell.wins) + tr(" vinte, ") + std::to_string(cell.ties) +
           tr(" patte, ") + std::to_string(cell.losses) + tr(" perse");
  return title + tr(" insieme, punti per partita ") + two_decimals(cell.row_points) +
         tr(" contro ") + two_decimals(cell.column_points);
}

}  // namespace

std::string colour_class(int percent) {
  if (percent < 0) return "none";
  // Eleven steps from 0 % (the row's robot did far worse) to 100 %, in steps of 10 from 50 out,
  // a distance of 5 going outwards: 45 and 55 are one step from even each.
  const int away = (std::abs(percent - 50) + 5) / 10;
  std::string name = "v";
  name += std::to_string(std::clamp(percent >= 50 ? 5 + away : 5 - away, 0, 10));
  return name;
}

PairCell pair_cell(const Tournament& t, bool face_to_face, int row, int column) {
  PairCell cell;
  const PairEntry entry = pair_entry(t, row, column);
  if (row == column || entry.games <= 0) return cell;
  cell.met = true;
  cell.games = entry.games;
  cell.wins = entry.wins;
  cell.ties = entry.ties;
  cell.losses = entry.games - entry.wins - entry.ties;
  const PairEntry other = pair_entry(t, column, row);
  const double points = entry.wins + entry.ties / 3.0;
  const double other_points = other.wins + other.ties / 3.0;
  cell.row_points = points / entry.games;
  cell.column_points = other_points / entry.games;
  const int64_t thirds = 3 * static_cast<int64_t>(entry.wins) + entry.ties;
  const int64_t other_thirds = 3 * static_cast<int64_t>(other.wins) + other.ties;
  // Neither made a point: even.
  cell.share = thirds + other_thirds > 0 ? whole_percent(thirds, thirds + other_thirds) : 50;
  if (face_to_face) {
    cell.value = 100.0 * points / entry.games;
    cell.percent = whole_percent(thirds, 3 * static_cast<int64_t>(entry.games));
  } else {
    cell.value = thirds + other_thirds > 0 ? 100.0 * points / (points + other_points) : 50.0;
    cell.percent = cell.share;
  }
  return cell;
}

bool pairs_on_own_page(const Tournament& t) { return t.robot_count > kPairsInReport; }

const char* pairs_style() {
  return ".pairs-wrap{overflow:auto;max-width:100%;max-height:90vh;border:1px solid #e2e2e2}"
         ".pairs{border-collapse:separate;border-spacing:0;font-size:12px;"
         "font-variant-numeric:tabular-nums}"
         ".pairs th,.pairs td{padding:2px 4px;text-align:center;white-space:nowrap;"
         "border-right:1px solid #fff;border-bottom:1px solid #fff}"
         ".pairs thead th{position:sticky;top:0;background:#fff;z-index:1;font-weight:normal;"
         "color:#555;vertical-align:bottom}"
         // A column's name read upwards above its number, in the header row that stays in
         // sight: the row's name at the left and the column's at the top name every cell.
         ".pairs .cn{display:block;writing-mode:vertical-rl;transform:rotate(180deg);"
         "margin:0 auto 3px;font-size:11px}"
         ".pairs tbody th{position:sticky;left:0;background:#fff;text-align:left;"
         "font-weight:normal;white-space:normal;min-width:8em;max-width:16em}"
         ".pairs thead th.corner{left:0;z-index:2;text-align:left}"
         ".pairs .place{color:#666}.pairs .self{background:#d9d9d9}"
         ".pairs td:not([class]){color:#888;background:#fafafa}"
         ".pairs td:not([class])::after{content:\"\\2014\"}"
         ".pairs small{display:block;font-size:10px}"
         ".v0{background:#67001f;color:#fff}.v1{background:#b2182b;color:#fff}"
         ".v2{background:#d6604d}.v3{background:#f4a582}.v4{background:#fddbc7}"
         ".v5{background:#f7f7f7}.v6{background:#d1e5f0}.v7{background:#92c5de}"
         ".v8{background:#4393c3}.v9{background:#2166ac;color:#fff}"
         ".v10{background:#053061;color:#fff}"
         ".pairs-print{display:none}"
         // On paper, where nothing scrolls, the table is printed again in blocks of as many
         // columns as a landscape page holds at its letters' own size (the report's pages are
         // A4 landscape within 10 mm), each block beside its row headings and under its header
         // row, repeated on every page it runs on.
         "@media print{.pairs-wrap{display:none}.pairs-print{display:block}"
         ".pairs-print .pairs{table-layout:fixed;font-size:10px;line-height:1.2}"
         ".pairs-print .pairs+.pairs{break-before:page}"
         ".pairs thead{display:table-header-group}.pairs tr{break-inside:avoid}"
         ".pairs-print th,.pairs-print td{padding:1px 2px;width:var(--w);box-sizing:border-box}"
         ".pairs-print tbody th,.pairs-print thead th.corner{width:var(--h);min-width:0;"
         "max-width:none;overflow-wrap:anywhere}"
         ".pairs-print small,.pairs-print .cn,.pairs-print tbody th{font-size:9.6px}}";
}

namespace {

// The printed table's measures in CSS pixels: A4 landscape within margins of 10 mm, figures
// of 7.5 pt and the smaller letters (the line of wins, ties and losses, the names) of 7.2 pt.
constexpr double kPageWidth = 277 / 25.4 * 96;
constexpr double kFigurePx = 10, kSmallPx = 9.6;
constexpr int kRowHeadingWidth = 110;
constexpr double kCellPadding = 4 + 1;  // 2 px each side and the cell's border
// The room of a column's name in the header row, at 11 px letters on screen.
constexpr double kColumnNameRoom = 80;

// A face-to-face cell's wins, ties and losses as the table writes them.
std::string wins_ties_losses(const PairCell& cell) {
  return std::to_string(cell.wins) + '-' + std::to_string(cell.ties) + '-' +
         std::to_string(cell.losses);
}

// What every block of the table shares: the robots and their names.
struct PairTable {
  const Tournament& t;
  bool face_to_face;
  const std::vector<int>& order;
  std::vector<std::string> names;   // as the report writes them
  std::vector<std::string> labels;  // short, for the header row
};

// Appends the table of columns first to last (excluded) of every row; titled: with the hover
// text of every cell.
void add_table(std::string& html, const PairTable& p, std::size_t first, std::size_t last,
               bool titled, const std::string& style) {
  html += "<table class=\"pairs\"" + style + ">\n<thead><tr><th class=\"corner\">Robot</th>";
  for (std::size_t c = first; c < last; ++c)
    html += "<th title=\"" + html_escape(p.names[c]) + "\"><span class=\"cn\">" +
            html_escape(p.labels[c]) + "</span>" + std::to_string(c + 1) + "</th>";
  html += "</tr></thead>\n<tbody>\n";
  for (std::size_t r = 0; r < p.order.size(); ++r) {
    html += "<tr><th><span class=\"place\">" + std::to_string(r + 1) + ".</span> " +
            html_breakable(p.names[r]) + "</th>";
    for (std::size_t c = first; c < last; ++c) {
      if (r == c) {
        html += "<td class=\"self\"></td>";
        continue;
      }
      // Appended piece by piece: a page holds a cell for every pair, tens of thousands of them.
      const PairCell cell = pair_cell(p.t, p.face_to_face, p.order[r], p.order[c]);
      // Coloured by the share of the two robots' points, which is even at 50 face to face too,
      // where the efficiency against the other is 33 for a pair that tied every game.
      // A pair that never met is a cell with no class, its dash drawn by the style sheet: at
      // 256 robots most pairs may never meet, and the page holds each of them twice.
      html += "<td";
      if (cell.met) {
        html += " class=\"";
        html += colour_class(cell.share);
        html += '"';
      }
      if (titled) {
        html += " title=\"";
        html += html_escape(cell_title(p.names[r], p.names[c], cell, p.face_to_face));
        html += '"';
      }
      html += '>';
      if (cell.met) html += std::to_string(cell.percent);
      if (p.face_to_face && cell.met) {
        html += "<small>";
        html += wins_ties_losses(cell);
        html += "</small>";
      }
      html += "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody>\n</table>\n";
}

// The printed columns' width in CSS pixels: the widest figure, column number, line of wins, ties
// and losses or name across.
double printed_column_width(const PairTable& p) {
  double width =
      std::max(text_width("100", kFigurePx), text_width(std::to_string(p.order.size()), kFigurePx));
  width = std::max(width, 1.2 * kSmallPx);  // the name, upright
  if (p.face_to_face)
    for (int row : p.order)
      for (int column : p.order)
        if (row != column)
          if (const PairCell cell = pair_cell(p.t, true, row, column); cell.met)
            width = std::max(width, text_width(wins_ties_losses(cell), kSmallPx));
  return std::ceil(width + kCellPadding);
}

}  // namespace

std::string pairs_section(const Tournament& t, bool face_to_face, const std::vector<int>& order,
                          bool headed) {
  std::string html = "<section id=\"pairs\">\n";
  if (headed) html += tr("<h2>Chi batte chi</h2>\n");
  html += "<p class=\"note\">";
  if (face_to_face)
    html += tr(
        "Ogni casella dice come \u00e8 andato il robot della riga contro quello della colonna: "
        "in alto la sua efficienza contro di lui (punti per partita in percentuale, una vittoria "
        "vale 1 punto, una patta 1/3), sotto vittorie-patte-sconfitte.");
  else
    html +=
        tr("Ogni casella dice la quota del robot della riga contro quello della colonna nelle "
           "partite giocate insieme: i suoi punti diviso i punti dei due (una vittoria vale 1 "
           "punto, una patta 1/3), in percentuale. 50 alla pari; sopra 50 il robot della riga ha "
           "fatto pi\u00f9 punti dell'altro nelle stesse arene.");
  html +=
      tr(" Il colore dice la quota dei punti dei due: blu dove il robot della riga ha fatto "
         "meglio, rosso dove ha fatto peggio, chiaro alla pari; \u2014 dove non si sono mai "
         "incontrati. Righe e colonne nell'ordine della "
         "classifica: la colonna n \u00e8 il robot della riga n.</p>\n");
  PairTable p{t, face_to_face, order, {}, {}};
  for (int robot : order) p.names.push_back(report_name(t.roster[robot]));
  for (const std::string& label : chart_names(t, order))
    p.labels.push_back(chart_label(label, kColumnNameRoom, 11));
  const std::size_t n = order.size();
  // Hover texts would make a page of 256 robots many megabytes: the headers stay in sight.
  html += "<div class=\"pairs-wrap\">";
  add_table(html, p, 0, n, static_cast<int>(n) <= kPairsInReport, "");
  html += "</div>\n";
  // Blocks as even as they can be, each as wide as a page allows.
  const double column = printed_column_width(p);
  const std::size_t fit =
      std::max<std::size_t>(1, static_cast<std::size_t>((kPageWidth - kRowHeadingWidth) / column));
  const std::size_t blocks = (n + fit - 1) / fit;
  html += "<div class=\"pairs-print\" style=\"--w:" + std::to_string(int(column)) +
          "px;--h:" + std::to_string(kRowHeadingWidth) + "px\">\n";
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t first = n * b / blocks, last = n * (b + 1) / blocks;
    const int width = kRowHeadingWidth + static_cast<int>(column) * static_cast<int>(last - first);
    add_table(html, p, first, last, false, " style=\"width:" + std::to_string(width) + "px\"");
  }
  html += "</div>\n</section>\n";
  return html;
}

std::string pairs_csv(const Tournament& t) {
  std::string csv = "\xEF\xBB\xBFrobot,avversario,partite,vinte,patte\n";
  const std::vector<int> order = rank_order(t);
  for (int row : order)
    for (int column : order) {
      if (row == column) continue;
      const PairEntry entry = pair_entry(t, row, column);
      csv += csv_quoted(report_name(t.roster[row])) + ',' +
             csv_quoted(report_name(t.roster[column])) + ',' + std::to_string(entry.games) + ',' +
             std::to_string(entry.wins) + ',' + std::to_string(entry.ties) + '\n';
    }
  return csv;
}
