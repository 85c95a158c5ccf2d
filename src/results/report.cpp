#include "results/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/translation.h"
#include "results/checksum.h"
#include "results/facts.h"
#include "results/history.h"
#include "results/interval.h"
#include "results/pair_report.h"
#include "results/rating.h"
#include "results/report_text.h"
#include "results/standings.h"

namespace {

// Numbers and fixed markup only: names never go through a format.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
  std::string text(160, '\0');
  std::va_list args;
  va_start(args, pattern);
  int length = std::vsnprintf(text.data(), text.size(), pattern, args);
  va_end(args);
  if (length < 0) return {};
  if (static_cast<std::size_t>(length) >= text.size()) {
    text.resize(static_cast<std::size_t>(length) + 1);
    va_start(args, pattern);
    std::vsnprintf(text.data(), text.size(), pattern, args);
    va_end(args);
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string two_decimals(double value) { return format("%.2f", value); }

// Page layout. The charts grow with the roster, a fixed room per robot, so that 256 robots
// stay as legible as four.
constexpr int kChartWidth = 960;
constexpr int kLabelLeft = 42;        // x where a name beside a chart row begins
constexpr int kFontPx = 12;           // font size of the charts' names
constexpr int kPlotLeft = 290;        // x of 0 % in the interval chart
constexpr int kPlotRight = 940;       // x of 100 %
constexpr int kRowPitch = 18;         // height of one robot's row
constexpr int kRowsTop = 2;           // y where the first row begins
constexpr int kChartRowsOnPage = 60;  // robots of the interval chart on an upright printed page
constexpr int kPanelWidth = 228;      // one robot's chart of the efficiency over the tournament
constexpr int kPanelHeight = 112;
constexpr int kValueRoom = 54;  // room of a panel's last value, right of its title
constexpr int kPanelLeft = 26, kPanelRight = 218, kPanelTop = 24, kPanelBottom = 92;

const char kStyle[] =
    "body{font-family:\"DejaVu Sans\",Arial,Helvetica,sans-serif;color:#1b1b1b;background:#fff;"
    "margin:24px auto;max-width:980px;padding:0 12px;line-height:1.4}"
    "h1{font-size:26px;margin:0 0 2px}h2{font-size:19px;margin:28px 0 8px}"
    ".program{color:#666;margin:0 0 12px}"
    "table{border-collapse:collapse}th,td{padding:3px 10px}"
    ".figures th{text-align:left;font-weight:normal;color:#555;padding-left:0}"
    ".standings{width:100%;font-variant-numeric:tabular-nums}"
    ".standings th{border-bottom:2px solid #999;text-align:right;white-space:nowrap;"
    "position:sticky;top:0;background:#fff}"
    ".standings td{text-align:right;border-bottom:1px solid #e2e2e2;white-space:nowrap}"
    ".standings th.name,.standings td.name{text-align:left;white-space:normal;min-width:9em}"
    ".table-wrap{overflow:auto;max-height:85vh}"
    ".figures td{overflow-wrap:anywhere}.sum{font-size:12px;overflow-wrap:anywhere}"
    ".tag{font-size:11px;background:#fff4d6;border:1px solid #e0b84c;padding:0 4px}"
    ".live{background:#fff4d6;border:1px solid #e0b84c;padding:6px 10px;margin:0 0 12px}"
    "svg.panel{max-width:100%;height:auto}"
    ".chart-box{overflow:auto;max-height:85vh}.chart-print{display:none}"
    ".standings tbody tr:nth-child(even){background:#f5f7fa}"
    ".note{color:#555;font-size:13px}"
    ".chart-head{position:sticky;top:0;background:#fff}"
    "svg{font-family:\"DejaVu Sans\",Arial,Helvetica,sans-serif;display:block}"
    "svg text{fill:#1b1b1b}svg .axis{fill:#666;font-size:11px}"
    "svg .grid{stroke:#ddd;stroke-width:1}svg .band{fill:#f5f7fa}"
    "svg .ci{stroke:#6b93c9;stroke-width:3;stroke-linecap:round}"
    "svg .eff{fill:#123f7a}svg .none{fill:#888;font-size:11px}"
    "svg .label{font-size:12px}svg .rank{font-size:12px;fill:#666}"
    ".panels{display:flex;flex-wrap:wrap;gap:8px}"
    ".panel{background:#fafbfc;border:1px solid #e2e2e2}"
    "svg .trend{fill:none;stroke:#1f5fa8;stroke-width:1.6;stroke-linejoin:round}"
    "svg .last{fill:#123f7a}svg .title{font-size:12px}svg .value{font-size:12px;"
    "font-weight:bold}"
    "@media(max-width:640px){th,td{padding:3px 5px}}"
    // On paper the standings' columns and the pair table's blocks need a landscape page's
    // width, and a page too narrow for them would have the whole report printed smaller; the
    // charts, tall rather than wide, stay whole on upright pages.
    "@page{size:A4 landscape;margin:10mm}@page upright{size:A4;margin:10mm}"
    "@media print{body{margin:0;max-width:none;font-size:11px}th,td{padding:3px 5px}"
    ".standings th,#challengers td{white-space:normal}#challengers thead th{min-width:0}"
    "#chart-efficiency,#chart-history,#checksums{page:upright}"
    ".table-wrap,.pairs-wrap,.chart-box{overflow:visible;max-height:none;border:0}"
    "svg.chart,svg.scale{width:100%;height:auto}#chart-efficiency{break-inside:avoid}"
    ".paged{display:none}.chart-print{display:block}.chart-block{break-inside:avoid}"
    "#chart-history{break-before:page}"
    ".standings th,.chart-head,.pairs th{position:static}"
    ".standings tbody tr,.panel{break-inside:avoid}.live{display:none}"
    "h2{break-after:avoid}a{color:inherit;text-decoration:none}"
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}";

/// Why the page gives no interval with repeat runs that may repeat their matches.
const char* const kRepeatsNote = tr_later(
    "<p class=\"live\" id=\"repeats\">Esecuzioni ripetute senza un seme per esecuzione: il "
    "motore prende il seme dal suo orologio, e le esecuzioni di un incontro avviate nello stesso "
    "secondo giocano le stesse partite (in 10 esecuzioni se ne sono viste da 6 a 10 diverse). "
    "L'intervallo e la probabilit\u00e0 di stare davanti conterebbero ognuna come una partita "
    "a s\u00e9, e sarebbero troppo sicuri: non sono dati. Con un lanciatore con un seme per "
    "esecuzione (vorlane-make-launcher --seed-per-run) ogni esecuzione gioca partite sue.</p>\n");

/// The row of the figures table.
void add_figure(std::string& html, const char* name, const std::string& value) {
  html += "<tr><th>";
  html += name;
  html += "</th><td>" + value + "</td></tr>\n";
}

/// A play time as hours, minutes and seconds.
std::string duration_text(uint64_t ms) {
  const uint64_t seconds = ms / 1000;
  const unsigned h = static_cast<unsigned>(seconds / 3600), m = seconds / 60 % 60,
                 sec = seconds % 60;
  if (h > 0) return format("%u h %02u min %02u s", h, m, sec);
  if (m > 0) return format("%u min %02u s", m, sec);
  return format("%u s", sec);
}

/// A calendar time of the record in a <time> element; "non noto" for 0.
std::string time_element(int64_t seconds) {
  if (seconds <= 0) return tr("non noto");
  return "<time datetime=\"" + local_time_text(seconds, "%Y-%m-%dT%H:%M:%S%z") + "\">" +
         html_escape(local_time_text(seconds, "%d/%m/%Y %H:%M:%S %Z")) + "</time>";
}

/// The options in force, as the command file and the switches give them.
std::string options_text(const Tournament& t) {
  std::vector<std::string> options;
  // L of the whole roster or more limits nothing.
  if (t.limit_first > 0 && t.limit_first < t.robot_count)
    options.push_back(
        format(tr("L=%d (ogni incontro ha uno dei primi %d robot)"), t.limit_first, t.limit_first));
  if (t.roster_from_switch) options.push_back("-r=" + html_escape(report_name(t.roster[0])));
  if (t.update_every != 100)
    options.push_back(format(tr("M=%u (classifica ogni %u incontri)"),
                             static_cast<uint16_t>(t.update_every),
                             static_cast<uint16_t>(t.update_every)));
  if (t.repetitions != 1) options.push_back(tr("X (un'esecuzione del motore per partita)"));
  if (t.log_mode != LogMode::Off) options.push_back(tr("T (registro delle partite)"));
  if (!t.update_file.empty()) options.push_back("D=" + html_escape(t.update_file));
  if (options.empty()) return tr("nessuna");
  std::string text;
  for (const std::string& option : options) text += (text.empty() ? "" : ", ") + option;
  return text;
}

/// Which native build, after the engine's kind.
const char* build_text(NativeBuild build) {
  switch (build) {
    case NativeBuild::Maintained:
      return tr(" (la versione mantenuta)");
    case NativeBuild::Older:
      return tr(" (la versione 1.1 pi\u00f9 vecchia)");
    case NativeBuild::Unknown:
      break;
  }
  return "";
}

std::string engine_text(EngineKind kind, NativeBuild build) {
  switch (kind) {
    case EngineKind::Native:
      return std::string(tr("nativo")) + build_text(build);
    case EngineKind::SeedPerRun:
      return std::string(tr("nativo")) + build_text(build) +
             tr(", attraverso un lanciatore con un seme per esecuzione");
    case EngineKind::Dos:
      return tr("DOS (crobots.exe \u00e8 un programma MZ)");
    case EngineKind::Unknown:
      break;
  }
  return tr("non noto");
}

const char* seed_per_run_text(EngineKind kind) {
  switch (kind) {
    case EngineKind::SeedPerRun:
      return tr(
          "s\u00ec: il lanciatore ricava il seme di ogni esecuzione da VORLANE_SEED e "
          "VORLANE_RUN");
    case EngineKind::Native:
      return tr(
          "no: VORLANE d\u00e0 a ogni esecuzione VORLANE_SEED e VORLANE_RUN, ma il motore "
          "prende il seme dal suo orologio");
    case EngineKind::Dos:
      // The DOS clock of every run is set from VORLANE_SEED and VORLANE_RUN before it starts.
      return tr(
          "s\u00ec: VORLANE mette l'orologio DOS di ogni esecuzione, da cui il motore "
          "prende il seme, a un secondo ricavato da VORLANE_SEED e VORLANE_RUN");
    case EngineKind::Unknown:
      break;
  }
  return tr("non noto");
}

/// The SHA-256 of a file in a <code> element, or why there is none.
std::string checksum_cell(const std::string& path) {
  const std::string sum = file_sha256(path);
  return sum.empty() ? std::string(tr("non leggibile")) : "<code class=\"sum\">" + sum + "</code>";
}

/// The files of the results, linked, and where the checksums are.
void add_files(std::string& html, const Tournament& t, const ModeProfile& profile, bool live) {
  html +=
      tr("<p class=\"files\">File dei risultati: <a href=\"scores.csv\">scores.csv</a>, "
         "<a href=\"scores-pairs.csv\">scores-pairs.csv</a>");
  if (t.log_mode != LogMode::Off)
    html += std::string(", <a href=\"") + profile.log_file + "\">" + profile.log_file +
            tr("</a> (il registro delle partite)");
  if (live) html += tr(" (scritti alla fine del torneo)");
  html +=
      tr("; le impronte del motore e dei robot sono <a href=\"#checksums\">in fondo alla "
         "pagina</a>.</p>\n");
}

/// The checksums that let a published result be checked and played again: of the engine and of
/// every robot file (each named once), at the page's end, where 256 of them keep the standings
/// in front.
void add_checksums(std::string& html, const Tournament& t) {
  html +=
      tr("<section id=\"checksums\">\n<h2>Impronte SHA-256</h2>\n<p class=\"note\">Per "
         "controllare i file di un risultato pubblicato e giocarlo di nuovo: il motore e ogni "
         "robot.</p>\n<table class=\"figures\">\n");
  add_figure(html, "crobots.exe", checksum_cell("crobots.exe"));
  std::vector<std::string> files;
  for (int i = 0; i < t.robot_count; ++i) {
    const std::string file = robot_file(t.roster[i]);
    if (std::find(files.begin(), files.end(), file) != files.end()) continue;
    files.push_back(file);
    html += "<tr><th>" + html_breakable(file) + "</th><td>" + checksum_cell(file) + "</td></tr>\n";
  }
  html += "</table>\n</section>\n";
}

void add_figures(std::string& html, const Tournament& t, const ModeProfile& profile, bool live,
                 const StopNote* stop) {
  const uint32_t whole = stop ? stop->whole : t.played_before + t.encounter_count;
  const uint32_t done = stop ? stop->done : encounters_done(t);
  const int64_t matches = static_cast<int64_t>(t.matches_per_encounter) * t.repetitions;
  html += tr("<section id=\"figures\">\n<h2>Il torneo</h2>\n<table class=\"figures\">\n");
  add_figure(html, tr("Inizio"), time_element(t.started_at));
  add_figure(html, tr("Fine"),
             stop   ? std::string(tr("fermato prima della fine"))
             : live ? std::string(tr("in corso"))
                    : time_element(t.ended_at));
  const uint64_t played = play_ms(t);
  add_figure(html, tr("Durata del gioco"),
             format("<time datetime=\"PT%lluS\">", static_cast<unsigned long long>(played / 1000)) +
                 duration_text(played) + "</time>");
  add_figure(html, tr("File di comando"),
             t.command_file.empty() ? std::string(tr("non noto")) : html_escape(t.command_file));
  add_figure(html, tr("Modalit\u00e0"),
             profile.face_to_face ? tr("Face2Face: due robot per incontro")
                                  : tr("quattro robot per incontro"));
  add_figure(html, tr("Robot"), std::to_string(t.robot_count));
  std::string encounters = std::to_string(done) + tr(" su ") + std::to_string(whole);
  if (done < whole)
    encounters += stop   ? tr(" (fermato)")
                  : live ? tr(" (in corso)")
                         : tr(" (torneo chiuso prima della fine)");
  if (whole == 0 && t.robot_count < profile.group_size)
    encounters = format(tr("nessuno: un incontro vuole %d robot"), profile.group_size);
  add_figure(html, tr("Incontri"), encounters);
  std::string per_encounter = std::to_string(matches);
  if (t.repetitions != 1) per_encounter += tr(" (una per esecuzione del motore)");
  add_figure(html, tr("Partite per incontro"), per_encounter);
  add_figure(html, tr("Opzioni"), options_text(t));
  add_figure(html, tr("Seme"), std::to_string(t.seed));
  add_figure(html, tr("Seme per esecuzione"), seed_per_run_text(t.engine_kind));
  add_figure(html, tr("Motore"), engine_text(t.engine_kind, t.native_build));
  add_figure(html, tr("Programma"), html_escape(t.title));
  html += "</table>\n";
  add_files(html, t, profile, live);
  html += "</section>\n";
}

}  // namespace

std::string likelihood_percent(double likelihood) {
  if (likelihood < 0) return {};
  // One decimal would round 99.95 % up to a certainty that no finite sample gives.
  if (likelihood < 1 && 100.0 * likelihood >= 99.95) return "> 99.9";
  if (likelihood > 0 && 100.0 * likelihood < 0.05) return "< 0.1";
  return format("%.1f", 100.0 * likelihood);
}

namespace {

/// Whether the matches of an encounter's repeat runs may be the same matches again: the engine
/// takes its seed from its clock, so runs started within one second play alike (10 runs held 6
/// to 10 distinct matches), and an interval that counted each as a game of its own would be
/// too narrow.
bool repeats_may_repeat(const Tournament& t) {
  return t.repetitions > 1 && t.engine_kind != EngineKind::SeedPerRun &&
         t.engine_kind != EngineKind::Dos;
}

/// The interval the report shows: none where repeat runs may repeat their matches.
EfficiencyInterval shown_interval(const Tournament& t, const ScoreEntry& entry) {
  return repeats_may_repeat(t) ? EfficiencyInterval{} : efficiency_interval(entry);
}

/// The likelihood that the robot at place i of order is truly ahead of the one below, in percent
/// with one decimal; empty for the last robot or where either has no games.
std::string likelihood_text(const Tournament& t, const std::vector<int>& order, std::size_t i) {
  if (i + 1 >= order.size() || repeats_may_repeat(t)) return {};
  return likelihood_percent(likelihood_ahead(t.scoreboard[order[i]], t.scoreboard[order[i + 1]]));
}

/// Whether robot r is a challenger of a gauntlet: one of the first L robots, whom every
/// encounter holds one of, when L leaves others out.
bool is_challenger(const Tournament& t, int r) {
  return t.limit_first > 0 && t.limit_first < t.robot_count && r < t.limit_first;
}

/// The challengers' results against every other robot: a row per robot in the order of the
/// standings, a column per challenger with its figure and wins-ties-losses against that robot.
void add_challengers(std::string& html, const Tournament& t, const ModeProfile& profile,
                     const std::vector<int>& order) {
  std::vector<int> challengers;
  for (int r : order)
    if (is_challenger(t, r)) challengers.push_back(r);
  if (challengers.empty()) return;
  html += challengers.size() == 1 ? tr("<section id=\"challengers\">\n<h2>Lo sfidante contro "
                                       "ogni robot</h2>\n")
                                  : tr("<section id=\"challengers\">\n<h2>Gli sfidanti contro "
                                       "ogni robot</h2>\n");
  html += "<p class=\"note\">";
  html += profile.face_to_face
              ? tr("L'efficienza dello sfidante contro il robot della riga")
              : tr("La quota dello sfidante dei punti suoi e del robot della riga");
  html +=
      tr(" nelle partite giocate insieme, in percentuale, e sotto vittorie-patte-sconfitte; "
         "\u2014 dove non si sono incontrati.</p>\n<div class=\"table-wrap\">"
         "<table class=\"standings\">\n<thead><tr><th class=\"name\">Robot</th>");
  for (int c : challengers)
    html += "<th class=\"name\">" + html_breakable(report_name(t.roster[c])) + "</th>";
  html += "</tr></thead>\n<tbody>\n";
  for (int other : order) {
    if (is_challenger(t, other)) continue;
    html += "<tr><td class=\"name\">" + html_breakable(report_name(t.roster[other])) + "</td>";
    for (int c : challengers) {
      const PairCell cell = pair_cell(t, profile.face_to_face, c, other);
      if (!cell.met) {
        html += "<td>\u2014</td>";
        continue;
      }
      html += "<td>" + std::to_string(cell.percent) + " (" + std::to_string(cell.wins) + "-" +
              std::to_string(cell.ties) + "-" + std::to_string(cell.losses) + ")</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody>\n</table></div>\n</section>\n";
}

/// The rating's figures of one row: empty texts for a robot without games together.
struct RatingRow {
  std::string share, low, high;  // one decimal, in percent
  std::string ahead;             // likelihood of being stronger than the next row's robot
  int rank = 0;                  // place by rating among the rated robots, from 1; 0 none
};

/// The rating's figures of each place of order.
std::vector<RatingRow> rating_rows(const Tournament& t, const std::vector<int>& order) {
  const Ratings ratings = fit_ratings(t);
  std::vector<RatingRow> rows(order.size());
  if (!ratings.defined) return rows;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int r = order[i];
    if (!ratings.rated[r]) continue;
    const RatingInterval interval = rating_interval(ratings, r);
    rows[i].share = format("%.1f", rating_share(ratings.theta[r]));
    rows[i].low = format("%.1f", interval.low);
    rows[i].high = format("%.1f", interval.high);
    if (i + 1 < order.size())
      rows[i].ahead = likelihood_percent(rating_ahead(ratings, r, order[i + 1]));
    rows[i].rank = 1;
    for (int other : order)
      if (ratings.rated[other] && ratings.theta[other] > ratings.theta[r]) ++rows[i].rank;
  }
  return rows;
}

void add_standings_table(std::string& html, const Tournament& t, const std::vector<int>& order,
                         const std::vector<SharedRank>& ranks) {
  const std::vector<std::string> efficiencies = efficiency_texts(t, order);
  const std::vector<RatingRow> ratings = rating_rows(t, order);
  html += tr(
      "<section id=\"standings\">\n<h2>Classifica</h2>\n<div class=\"table-wrap\">"
      "<table class=\"standings\">\n"
      "<thead><tr><th>Pos</th><th class=\"name\">Robot</th><th>eff.%</th><th>partite</th>"
      "<th>vinte</th><th>patte</th><th>intervallo al 95 %</th>"
      "<th title=\"Probabilit\u00e0 che il robot sia davvero davanti a quello che lo segue\">"
      "davanti al seguente</th><th title=\"La quota dei punti che il robot farebbe contro "
      "un robot di forza media, dal modello di Bradley e Terry su ogni coppia\">forza</th>"
      "<th>forza al 95 %</th><th title=\"Probabilit\u00e0, nel modello della forza, che il robot "
      "sia pi\u00f9 forte di quello che lo segue\">pi\u00f9 forte del seguente</th>"
      "<th>Pos per forza</th></tr></thead>\n<tbody>\n");
  for (std::size_t i = 0; i < order.size(); ++i) {
    const ScoreEntry& entry = t.scoreboard[order[i]];
    // The mark goes beside the rank: in the name's cell it would be a place to wrap the name.
    html += "<tr><td>" + rank_label(ranks[i]) +
            (is_challenger(t, order[i]) ? tr(" <span class=\"tag\">sfidante</span>") : "") +
            "</td><td class=\"name\">" + html_breakable(report_name(t.roster[order[i]])) + "</td>";
    // The efficiency beside the name, where a phone shows it; the wider columns follow.
    html += "<td>" + (entry.games != 0 ? efficiencies[i] : "\u2014") + "</td>";
    html += "<td>" + std::to_string(entry.games) + "</td><td>" + std::to_string(entry.wins) +
            "</td><td>" + std::to_string(entry.ties) + "</td>";
    const EfficiencyInterval interval = shown_interval(t, entry);
    if (interval.defined)
      html +=
          "<td>" + two_decimals(interval.low) + " \u2013 " + two_decimals(interval.high) + "</td>";
    else
      html += "<td>\u2014</td>";
    const std::string likelihood = likelihood_text(t, order, i);
    html += likelihood.empty() ? "<td>\u2014</td>" : "<td>" + html_escape(likelihood) + " %</td>";
    const RatingRow& rating = ratings[i];
    if (rating.rank == 0) {
      html += "<td>\u2014</td><td>\u2014</td><td>\u2014</td><td>\u2014</td></tr>\n";
      continue;
    }
    html += "<td>" + rating.share + "</td><td>" + rating.low + " \u2013 " + rating.high + "</td>";
    html +=
        rating.ahead.empty() ? "<td>\u2014</td>" : "<td>" + html_escape(rating.ahead) + " %</td>";
    html += "<td>" + std::to_string(rating.rank) + "</td></tr>\n";
  }
  html += tr(
      "</tbody>\n</table></div>\n<p class=\"note\">Efficienza: punti per partita in percentuale, "
      "una "
      "vittoria vale 1 punto, una patta 1/3. Intervallo al 95 %: l'intervallo di Agresti e "
      "Coull esteso alle patte (alle partite giocate si aggiungono 1,92 vittorie e 1,92 "
      "sconfitte; media dei punti pi\u00f9 o meno 1,96 deviazioni standard della media). "
      "Davanti al seguente: la probabilit\u00e0, nello stesso modello, che l'efficienza vera "
      "del robot superi quella del robot della riga sotto; vicino al 50 % l'ordine dei due "
      "\u00e8 dovuto al caso. Efficienze uguali hanno la stessa posizione (1=); i robot "
      "senza partite non hanno posizione e stanno in fondo. Dove due decimali mostrerebbero "
      "uguali robot di posizioni diverse, l'efficienza ne ha quanti servono a distinguerli.</p>\n"
      "<p class=\"note\">Forza: tiene conto di chi ha incontrato chi. Il modello di Bradley e "
      "Terry confronta i due robot di ogni coppia nelle partite giocate insieme (i punti "
      "dell'uno contro quelli dell'altro) e d\u00e0 a ogni robot la quota dei punti che farebbe "
      "contro un robot di forza media; ogni robot ha in pi\u00f9 due patte virtuali contro un "
      "robot di forza media, perch\u00e9 chi ha vinto o perso tutto resti finito. L'intervallo "
      "al 95 % \u00e8 allargato perch\u00e9 con quattro robot una partita conta in tre coppie, e "
      "di quanto le coppie variano pi\u00f9 di partite indipendenti (le partite di un incontro "
      "hanno la stessa arena e la stessa partenza). Pi\u00f9 forte del seguente: la "
      "probabilit\u00e0, nello stesso modello, che il robot sia pi\u00f9 forte di quello della "
      "riga sotto.</p>\n");
  if (repeats_may_repeat(t)) html += tr(kRepeatsNote);
  html += "</section>\n";
}

/// x of an efficiency in percent in the interval chart, cut to 0..100.
double interval_x(double percent) {
  return kPlotLeft + (kPlotRight - kPlotLeft) * std::clamp(percent, 0.0, 100.0) / 100.0;
}

/// The tick labels of the interval chart's scale, at height y.
std::string interval_ticks(int y) {
  std::string ticks;
  for (int percent = 0; percent <= 100; percent += 20)
    ticks += format("<text class=\"axis\" x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%d</text>\n",
                    interval_x(percent), y, percent);
  return ticks;
}

/// The scale of the interval chart above its rows.
std::string interval_scale() {
  return format(
             "<div class=\"chart-head\"><svg class=\"scale\" width=\"%d\" height=\"20\" "
             "viewBox=\"0 0 %d 20\" aria-hidden=\"true\">\n",
             kChartWidth, kChartWidth) +
         interval_ticks(15) + "</svg></div>\n";
}

/// Appends the interval chart of the robots from first to last (excluded) of order, its scale
/// below them.
void add_interval_rows(std::string& html, const Tournament& t, const std::vector<int>& order,
                       const std::vector<SharedRank>& ranks, const std::vector<std::string>& labels,
                       int first, int last) {
  const int bottom = kRowsTop + (last - first) * kRowPitch;
  const int height = bottom + 22;
  html += format("<svg class=\"chart\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" ",
                 kChartWidth, height, kChartWidth, height);
  html +=
      tr("role=\"img\" aria-label=\"Efficienza di ogni robot con il suo intervallo al 95 %\">\n");
  // Every other robot of the whole standings banded, in every block alike.
  for (int r = first; r < last; ++r)
    if (r % 2 != 0)
      html += format("<rect class=\"band\" x=\"0\" y=\"%d\" width=\"%d\" height=\"%d\"/>\n",
                     kRowsTop + (r - first) * kRowPitch, kChartWidth, kRowPitch);
  for (int percent = 0; percent <= 100; percent += 10) {
    const double x = interval_x(percent);
    html += format("<line class=\"grid\" x1=\"%.1f\" y1=\"0\" x2=\"%.1f\" y2=\"%d\"/>\n", x, x,
                   bottom + 4);
  }
  html += interval_ticks(bottom + 17);
  for (int i = first; i < last; ++i) {
    const ScoreEntry& entry = t.scoreboard[order[i]];
    const std::string name = report_name(t.roster[order[i]]);
    const int middle = kRowsTop + (i - first) * kRowPitch + kRowPitch / 2;
    html += format("<g class=\"robot\"><text class=\"rank\" x=\"34\" y=\"%d\" text-anchor=\"end\">",
                   middle + 4) +
            rank_label(ranks[i]) + "</text>";
    html += format("<text class=\"label\" x=\"%d\" y=\"%d\">", kLabelLeft, middle + 4) +
            html_escape(chart_label(labels[i], kPlotLeft - kLabelLeft - 8, kFontPx)) + "</text>";
    const EfficiencyInterval interval = shown_interval(t, entry);
    if (entry.games == 0) {
      html += "<title>" + html_escape(name) + tr(": nessuna partita</title>");
      html += format(tr("<text class=\"none\" x=\"%d\" y=\"%d\">nessuna partita</text>"),
                     kPlotLeft + 4, middle + 4);
    } else {
      const double eff = efficiency(entry);
      html += "<title>" + html_escape(name) + ": " + two_decimals(eff);
      if (interval.defined)
        html += " (" + two_decimals(interval.low) + " \u2013 " + two_decimals(interval.high) + ")";
      html += "</title>";
      if (interval.defined)
        html += format("<line class=\"ci\" x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\"/>",
                       interval_x(interval.low), middle, interval_x(interval.high), middle);
      html +=
          format("<circle class=\"eff\" cx=\"%.1f\" cy=\"%d\" r=\"4\"/>", interval_x(eff), middle);
    }
    html += "</g>\n";
  }
  html += "</svg>\n";
}

void add_interval_chart(std::string& html, const Tournament& t, const std::vector<int>& order,
                        const std::vector<SharedRank>& ranks) {
  const int rows = static_cast<int>(order.size());
  const std::vector<std::string> labels = chart_names(t, order);
  html += tr("<section id=\"chart-efficiency\">\n<h2>Efficienza e intervallo al 95 %</h2>\n");
  // Drawn at its own size, never shrunk below it: in a narrow window the chart scrolls in its
  // own box, its scale in sight above it, so that its text keeps its size.
  // On paper whole on its page; or when an upright page would not hold it, in blocks as even
  // as they can be, each under its scale and over it, kept whole on its page.
  const int blocks = (rows + kChartRowsOnPage - 1) / kChartRowsOnPage;
  html += blocks > 1 ? "<div class=\"chart-box paged\">" : "<div class=\"chart-box\">";
  html += interval_scale();
  add_interval_rows(html, t, order, ranks, labels, 0, rows);
  html += "</div>\n";
  if (blocks <= 1) {
    html += "</section>\n";
    return;
  }
  html += "<div class=\"chart-print\">\n";
  for (int b = 0; b < blocks; ++b) {
    html += "<div class=\"chart-block\">" + interval_scale();
    add_interval_rows(html, t, order, ranks, labels, rows * b / blocks, rows * (b + 1) / blocks);
    html += "</div>\n";
  }
  html += "</div>\n</section>\n";
}

void add_history_panels(std::string& html, const Tournament& t, const std::vector<int>& order,
                        const std::vector<SharedRank>& ranks) {
  const uint32_t done = encounters_done(t);
  const std::vector<StandingsPoint> points = history_with_now(t, done);
  const double whole = std::max<uint32_t>(1, t.played_before + t.encounter_count);
  auto x_of = [&](uint32_t encounters) {
    return kPanelLeft + (kPanelRight - kPanelLeft) * std::min(1.0, encounters / whole);
  };
  auto y_of = [&](int32_t hundredths) {
    return kPanelBottom - (kPanelBottom - kPanelTop) * std::clamp(hundredths / 10000.0, 0.0, 1.0);
  };
  html +=
      tr("<section id=\"chart-history\">\n<h2>Efficienza durante il torneo</h2>\n"
         "<p class=\"note\">L'efficienza di ogni robot a ogni aggiornamento della classifica, "
         "dal primo incontro (a sinistra) all'ultimo (a destra); 0 in basso, 100 in alto.</p>\n"
         "<div class=\"panels\">\n");
  const std::vector<std::string> labels = chart_names(t, order);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int r = order[i];
    const std::string name = report_name(t.roster[r]);
    html += format(
                "<svg class=\"panel\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
                "role=\"img\" aria-label=\"",
                kPanelWidth, kPanelHeight, kPanelWidth, kPanelHeight) +
            html_escape(name) + "\">";
    html += "<title>" + html_escape(name) + "</title>";
    const std::string rank = rank_label(ranks[i]) + ". ";
    const double room = kPanelRight - 6 - kValueRoom - text_width(rank, kFontPx);
    html += "<text class=\"title\" x=\"6\" y=\"15\">" + rank +
            html_escape(chart_label(labels[i], room, kFontPx)) + "</text>";
    for (int level : {0, 5000, 10000})
      html += format("<line class=\"grid\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>",
                     kPanelLeft, y_of(level), kPanelRight, y_of(level));
    html += format("<text class=\"axis\" x=\"%d\" y=\"%.1f\" text-anchor=\"end\">100</text>",
                   kPanelLeft - 3, y_of(10000) + 4);
    html += format("<text class=\"axis\" x=\"%d\" y=\"%.1f\" text-anchor=\"end\">0</text>",
                   kPanelLeft - 3, y_of(0) + 4);
    html +=
        format("<text class=\"axis\" x=\"%d\" y=\"%d\">0</text>", kPanelLeft, kPanelBottom + 14);
    html +=
        format("<text class=\"axis\" x=\"%d\" y=\"%d\" text-anchor=\"end\">%.0f %s</text>",
               kPanelRight, kPanelBottom + 14, whole, whole == 1 ? tr("incontro") : tr("incontri"));
    std::string line;
    const StandingsPoint* last = nullptr;
    for (const StandingsPoint& point : points) {
      if (static_cast<std::size_t>(r) >= point.values.size() || point.values[r] < 0) continue;
      line +=
          format("%s%.1f,%.1f", line.empty() ? "" : " ", x_of(point.done), y_of(point.values[r]));
      last = &point;
    }
    if (last == nullptr) {
      html += format(tr("<text class=\"none\" x=\"%d\" y=\"%d\">nessuna partita</text>"),
                     kPanelLeft + 6, (kPanelTop + kPanelBottom) / 2);
    } else {
      html += "<polyline class=\"trend\" points=\"" + line + "\"/>";
      html += format("<circle class=\"last\" cx=\"%.1f\" cy=\"%.1f\" r=\"3\"/>", x_of(last->done),
                     y_of(last->values[r]));
      html += format("<text class=\"value\" x=\"%d\" y=\"15\" text-anchor=\"end\">%.2f</text>",
                     kPanelRight, last->values[r] / 100.0);
    }
    html += "</svg>\n";
  }
  html += "</div>\n</section>\n";
}

}  // namespace

uint32_t encounters_done(const Tournament& t) {
  // The loop ends past the last encounter, or at the one after which Q was pressed.
  return t.played_before + std::min(t.current + 1, t.encounter_count);
}

std::string report_csv(const Tournament& t) {
  // The byte-order mark tells spreadsheets that the names are UTF-8.
  std::string csv =
      "\xEF\xBB\xBFpos,robot,partite,vinte,patte,eff,eff_min_95,eff_max_95,davanti,"
      "forza,forza_min_95,forza_max_95,davanti_forza,pos_forza\n";
  const std::vector<int> order = rank_order(t);
  const std::vector<SharedRank> ranks = shared_ranks(t, order);
  const std::vector<std::string> efficiencies = efficiency_texts(t, order);
  const std::vector<RatingRow> ratings = rating_rows(t, order);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const ScoreEntry& entry = t.scoreboard[order[i]];
    csv += (ranks[i].ranked ? std::to_string(ranks[i].rank) : std::string()) + ',' +
           csv_quoted(report_name(t.roster[order[i]])) + ',' + std::to_string(entry.games) + ',' +
           std::to_string(entry.wins) + ',' + std::to_string(entry.ties) + ',';
    const EfficiencyInterval interval = shown_interval(t, entry);
    csv += efficiencies[i] + ',';
    if (interval.defined)
      csv += two_decimals(interval.low) + ',' + two_decimals(interval.high);
    else
      csv += ',';
    csv += ',' + likelihood_text(t, order, i);
    const RatingRow& rating = ratings[i];
    csv += ',' + rating.share + ',' + rating.low + ',' + rating.high + ',' + rating.ahead + ',' +
           (rating.rank ? std::to_string(rating.rank) : std::string()) + '\n';
  }
  return csv;
}

namespace {

/// The head of a page: its title names the command file and the date, so that saved pages can
/// be told apart.
std::string page_head(const Tournament& t, const std::string& heading, int64_t date, bool live) {
  std::string title = t.command_file.empty() ? std::string() : t.command_file + ", ";
  if (date > 0) title += local_time_text(date, "%d/%m/%Y") + " \u2014 ";
  title += heading + " \u2014 " + t.title;
  // TRANSLATORS: the language code of the page, for its lang attribute.
  std::string html = "<!DOCTYPE html>\n<html lang=\"" + std::string(tr("it")) +
                     "\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  if (live) html += "<meta http-equiv=\"refresh\" content=\"30\">\n";
  html += "<title>" + html_escape(title) + "</title>\n<style>";
  html += kStyle;
  html += pairs_style();
  html += "</style>\n</head>\n<body>\n";
  return html;
}

/// The report's page; live: while the tournament runs, at calendar time now; with stop: after
/// a stop at now, never refreshed.
std::string page_html(const Tournament& t, const ModeProfile& profile, bool live, int64_t now,
                      const StopNote* stop = nullptr) {
  const std::vector<int> order = rank_order(t);
  // A tournament closed with Q ends with results all the same: the page says they are partial.
  const bool closed_early = encounters_done(t) < t.played_before + t.encounter_count;
  const std::string heading = stop   ? tr("Torneo fermato: risultati provvisori")
                              : live ? tr("Risultati provvisori")
                              : closed_early
                                  ? tr("Risultati finali: torneo chiuso prima della fine")
                                  : tr("Risultati finali");
  std::string html = page_head(t, heading, live || stop ? now : t.ended_at, live && !stop);
  html += "<h1>" + heading + "</h1>\n<p class=\"program\">" + html_escape(t.title) + "</p>\n";
  if (stop) {
    html += tr("<p class=\"live\">Torneo fermato alle ") + time_element(now) + ": " +
            html_escape(stop->what) +
            format(tr(". Incontri giocati: %u su %u (%.1f %%). "), stop->done, stop->whole,
                   stop->whole ? 100.0 * stop->done / stop->whole : 100.0) +
            html_escape(stop->resume) + tr(" La pagina non si aggiorna pi\u00f9.</p>\n");
  } else if (live) {
    const uint32_t whole = t.played_before + t.encounter_count;
    html += format(tr("<p class=\"live\">Torneo in corso: incontri %u su %u (%.1f %%), "),
                   encounters_done(t), whole, whole ? 100.0 * encounters_done(t) / whole : 100.0) +
            tr("pagina scritta alle ") + time_element(now) +
            tr("; si aggiorna da s\u00e9 ogni 30 secondi.</p>\n");
  }
  // The standings first: on a phone 13 rows of facts above them would fill the first screens.
  const std::vector<SharedRank> ranks = shared_ranks(t, order);
  add_standings_table(html, t, order, ranks);
  add_challengers(html, t, profile, order);
  add_figures(html, t, profile, live, stop);
  if (pairs_on_own_page(t))
    html +=
        tr("<section id=\"pairs\">\n<h2>Chi batte chi</h2>\n<p>Con pi\u00f9 di ") +
        std::to_string(kPairsInReport) +
        tr(" robot la tabella di ogni coppia \u00e8 in una pagina a s\u00e9: <a "
           "href=\"scores-pairs.html\">scores-pairs.html</a> (le cifre in scores-pairs.csv).</p>\n"
           "</section>\n");
  else
    html += pairs_section(t, profile.face_to_face, order, true);
  add_interval_chart(html, t, order, ranks);
  add_history_panels(html, t, order, ranks);
  add_checksums(html, t);
  html += "</body>\n</html>\n";
  return html;
}

std::string pairs_page(const Tournament& t, const ModeProfile& profile, bool live, int64_t now,
                       bool refreshed = true) {
  std::string html = page_head(t, tr("Chi batte chi"), live ? now : t.ended_at, live && refreshed);
  html += tr("<h1>Chi batte chi</h1>\n<p class=\"program\">") + html_escape(t.title) +
          tr(" \u2014 <a href=\"scores.html\">la classifica</a></p>\n");
  html += pairs_section(t, profile.face_to_face, rank_order(t), false);
  html += "</body>\n</html>\n";
  return html;
}

struct ReportFile {
  const char* file;
  const char* shown;
  std::string text;
};

void write_files(std::vector<ReportFile> files) {
  // Written together, their folder synced once for them all.
  std::vector<std::pair<std::string, std::string>> contents;
  for (ReportFile& f : files) contents.emplace_back(f.file, std::move(f.text));
  const std::vector<bool> replaced = replace_files_safely(contents);
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!replaced[i])
      std::printf(tr("File %s non salvato: i risultati restano in SCORES.TXT\n"), files[i].shown);
}

}  // namespace

std::string report_html(const Tournament& t, const ModeProfile& profile) {
  return page_html(t, profile, false, 0);
}

std::string live_report_html(const Tournament& t, const ModeProfile& profile, int64_t now) {
  return page_html(t, profile, true, now);
}

std::string pairs_page_html(const Tournament& t, const ModeProfile& profile) {
  return pairs_page(t, profile, false, 0);
}

void write_report(const Tournament& t, const ModeProfile& profile) {
  std::vector<ReportFile> files = {{"scores.html", "SCORES.HTML", report_html(t, profile)},
                                   {"scores.csv", "SCORES.CSV", report_csv(t)},
                                   {"scores-pairs.csv", "SCORES-PAIRS.CSV", pairs_csv(t)}};
  if (pairs_on_own_page(t))
    files.push_back({"scores-pairs.html", "SCORES-PAIRS.HTML", pairs_page_html(t, profile)});
  else
    std::remove("scores-pairs.html");  // a live page's, or an earlier tournament's
  write_files(std::move(files));
}

std::string stopped_report_html(const Tournament& t, const ModeProfile& profile, int64_t now,
                                const StopNote& stop) {
  return page_html(t, profile, true, now, &stop);
}

void write_stopped_report(const Tournament& t, const ModeProfile& profile, const StopNote& stop) {
  // Only a live page can lie about a tournament that no longer runs.
  if (!is_regular_file("scores.html")) return;
  const int64_t now = clock_seconds();
  replace_file_whole("scores.html", stopped_report_html(t, profile, now, stop));
  if (pairs_on_own_page(t))
    replace_file_whole("scores-pairs.html", pairs_page(t, profile, true, now, false));
}

void write_live_report_if_due(Tournament& t, const ModeProfile& profile) {
  const uint64_t now_ms = monotonic_ms();
  if (t.live_report_ms != 0 && now_ms - t.live_report_ms < kLiveReportMs) return;
  t.live_report_ms = now_ms;
  const int64_t now = clock_seconds();
  // Quietly: a page that cannot be written now may be next time, and the final one says so.
  // Whole but not synced: the engines wait while it is written, and the next page or the final
  // one, written safely, replaces it anyway.
  replace_file_whole("scores.html", live_report_html(t, profile, now));
  if (pairs_on_own_page(t))
    replace_file_whole("scores-pairs.html", pairs_page(t, profile, true, now));
}
