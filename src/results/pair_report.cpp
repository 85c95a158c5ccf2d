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
         "color:#555}"
         ".pairs tbody th{position:sticky;left:0;background:#fff;text-align:left;"
         "font-weight:normal;white-space:normal;min-width:8em;max-width:16em}"
         ".pairs thead th.corner{left:0;z-index:2;text-align:left}"
         ".pairs .place{color:#666}.pairs .self{background:#d9d9d9}"
         ".pairs .none{color:#888;background:#fafafa}.pairs .wtl{display:block;font-size:10px}"
         ".v0{background:#67001f;color:#fff}.v1{background:#b2182b;color:#fff}"
         ".v2{background:#d6604d}.v3{background:#f4a582}.v4{background:#fddbc7}"
         ".v5{background:#f7f7f7}.v6{background:#d1e5f0}.v7{background:#92c5de}"
         ".v8{background:#4393c3}.v9{background:#2166ac;color:#fff}"
         ".v10{background:#053061;color:#fff}"
         // On paper the table's rows run on over pages under its repeated header row, and its
         // columns, which no page would scroll, share a landscape page's width: the letters
         // shrink with the robots counted in --n, never above the page's own size.
         "@page pairs{size:A4 landscape}"
         "@media print{#pairs{page:pairs}.pairs-wrap{overflow:visible;max-height:none;border:0}"
         ".pairs thead th,.pairs tbody th{position:static}"
         ".pairs thead{display:table-header-group}"
         ".pairs tr{break-inside:avoid}"
         ".pairs{font-size:min(11px,calc(1500px / (3.2 * var(--n) + 10)))}"
         ".pairs th,.pairs td{padding:1px}.pairs tbody th{min-width:0;max-width:10em}"
         ".pairs .wtl{font-size:.8em}}";
}

std::string pairs_section(const Tournament& t, bool face_to_face, const std::vector<int>& order,
                          bool headed) {
  std::string html = "<section id=\"pairs\" style=\"--n:" + std::to_string(order.size()) + "\">\n";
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
         "classifica: la colonna n \u00e8 il robot della riga n.</p>\n"
         "<div class=\"pairs-wrap\"><table class=\"pairs\">\n<thead><tr><th class=\"corner\">"
         "Robot</th>");
  std::vector<std::string> names;
  for (int robot : order) names.push_back(report_name(t.roster[robot]));
  // Hover texts would make a page of 256 robots many megabytes: the headers stay in sight.
  const bool titled = static_cast<int>(order.size()) <= kPairsInReport;
  for (std::size_t c = 0; c < order.size(); ++c)
    html += "<th title=\"" + html_escape(names[c]) + "\">" + std::to_string(c + 1) + "</th>";
  html += "</tr></thead>\n<tbody>\n";
  for (std::size_t r = 0; r < order.size(); ++r) {
    html += "<tr><th><span class=\"place\">" + std::to_string(r + 1) + ".</span> " +
            html_breakable(names[r]) + "</th>";
    for (std::size_t c = 0; c < order.size(); ++c) {
      if (r == c) {
        html += "<td class=\"self\"></td>";
        continue;
      }
      // Appended piece by piece: a page holds a cell for every pair, tens of thousands of them.
      const PairCell cell = pair_cell(t, face_to_face, order[r], order[c]);
      // Coloured by the share of the two robots' points, which is even at 50 face to face too,
      // where the efficiency against the other is 33 for a pair that tied every game.
      html += "<td class=\"";
      html += colour_class(cell.share);
      html += '"';
      if (titled) {
        html += " title=\"";
        html += html_escape(cell_title(names[r], names[c], cell, face_to_face));
        html += '"';
      }
      html += '>';
      html += cell.percent < 0 ? std::string("\u2014") : std::to_string(cell.percent);
      if (face_to_face && cell.met) {
        html += "<span class=\"wtl\">";
        html += std::to_string(cell.wins);
        html += '-';
        html += std::to_string(cell.ties);
        html += '-';
        html += std::to_string(cell.losses);
        html += "</span>";
      }
      html += "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody>\n</table></div>\n</section>\n";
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
