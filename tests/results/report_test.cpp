#include "results/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "results/checksum.h"
#include "results/history.h"
#include "results/pairs.h"
#include "results/rating.h"
#include "results/standings.h"
#include "support/scored.h"
#include "support/scratch.h"

namespace {

Tournament make_tournament(const std::vector<ScoredRobot>& robots) {
  Tournament t = scored_tournament(robots);
  t.matches_per_encounter = 10;
  return t;
}

// All won, some ties, all tied, no games yet; the same four as the standings tests.
Tournament sample_tournament() {
  Tournament t = make_tournament(
      {{"alpha.r ", 12, 7, 2}, {"beta.r ", 5, 5, 0}, {"gamma.r ", 4, 0, 4}, {"delta.r ", 0, 0, 0}});
  t.encounter_count = 1;
  t.current = 1;  // past the last encounter: the tournament ran to its end
  return t;
}

// Names that HTML and CSV must escape or quote.
Tournament awkward_names() {
  Tournament t = make_tournament({{"<b>&amp;.r ", 6, 3, 0},
                                  {"say\"hi\".r ", 6, 2, 0},
                                  {"it's,a.r ", 6, 1, 0},
                                  {"robots/caf\xc3\xa9.r ", 6, 0, 0}});
  t.encounter_count = 6;
  t.current = 6;
  return t;
}

std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

// The rows of a final standings text: rank, name, and for robots that played, games, wins,
// ties and efficiency as printed.
std::vector<std::vector<std::string>> scores_rows(const std::string& scores) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(scores);
  std::string line;
  std::getline(lines, line);  // header
  std::getline(lines, line);  // column titles
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

TEST(Report, HtmlEscape) {
  const struct {
    const char* name;
    std::string text, escaped;
  } cases[] = {
      {"plain", "sniper.r", "sniper.r"},
      {"markup", "<b>&amp;", "&lt;b&gt;&amp;amp;"},
      {"quotes", "say \"it's\"", "say &quot;it&#39;s&quot;"},
      {"UTF-8 kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa4\x96",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa4\x96"},
      {"Latin-1 byte", "caf\xe9", "caf&#233;"},
      {"cut-off sequence", "a\xc3", "a&#195;"},
      {"overlong form", "\xc0\xaf", "&#192;&#175;"},
      {"surrogate", "\xed\xa0\x80", "&#237;&#160;&#128;"},
      {"control characters",
       std::string("a\x01"
                   "b\x7f",
                   4),
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd"},
      {"a zero byte", std::string("a\0b", 3),
       "a\xef\xbf\xbd"
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html_escape(c.text), c.escaped);
  }
}

TEST(Report, CsvQuotedAndNames) {
  EXPECT_EQ(csv_quoted("plain.r"), "\"plain.r\"");
  EXPECT_EQ(csv_quoted("a,b.r"), "\"a,b.r\"");
  EXPECT_EQ(csv_quoted("say\"hi\""), "\"say\"\"hi\"\"\"");
  // A name a spreadsheet would run as a formula stays text.
  for (const char* formula : {"=1+1.r", "+cmd.r", "-2.r", "@sum.r", "\tx.r"})
    EXPECT_EQ(csv_quoted(formula), std::string("\"'") + formula + "\"") << formula;
  EXPECT_EQ(csv_quoted("a=b.r"), "\"a=b.r\"");
  // A spreadsheet eats a leading quote: one of the name's own gets another, so that '=x.r and
  // =x.r stay apart.
  EXPECT_EQ(csv_quoted("'=x.r"), "\"''=x.r\"");
  EXPECT_EQ(csv_quoted("=x.r"), "\"'=x.r\"");
  EXPECT_EQ(csv_quoted("it's.r"), "\"it's.r\"");
  EXPECT_EQ(report_name("sniper.r "), "sniper.r");
  EXPECT_EQ(report_name(" "), "");
  EXPECT_EQ(report_name("no-space"), "no-space");
}

TEST(Report, CsvGolden) {
  // Intervals: beta 5 of 5 won, alpha 12 games 7 won 2 tied, gamma 4 of 4 tied.
  // The last column: the likelihood that the robot is ahead of the next one, in percent.
  const std::string header =
      "\xEF\xBB\xBFpos,robot,partite,vinte,patte,eff,eff_min_95,eff_max_95,davanti,"
      "forza,forza_min_95,forza_max_95,davanti_forza,pos_forza\n";
  // No pair figures: no rating.
  EXPECT_EQ(report_csv(sample_tournament()),
            header +
                "1,\"beta.r\",5,5,0,100.00,51.09,100.00,83.7,,,,,\n"
                "2,\"alpha.r\",12,7,2,63.89,37.91,83.13,86.5,,,,,\n"
                "3,\"gamma.r\",4,0,4,33.33,16.32,66.68,,,,,,\n"
                ",\"delta.r\",0,0,0,,,,,,,,,\n");
  EXPECT_EQ(report_csv(make_tournament({})), header);
}

TEST(Report, CsvQuotesAwkwardNamesInTheOrderOfScores) {
  std::string csv = report_csv(awkward_names());
  EXPECT_NE(csv.find("\n1,\"<b>&amp;.r\",6,3,0,50.00,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\n2,\"say\"\"hi\"\".r\",6,2,0,33.33,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\n3,\"it's,a.r\",6,1,0,16.67,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\n4,\"robots/caf\xc3\xa9.r\",6,0,0,0.00,0.00,"), std::string::npos) << csv;
}

// Every row of scores.txt is a row of the page's table, in the same order, its name escaped.
TEST(Report, HtmlHoldsEveryRobotAndFigureOfScores) {
  for (const Tournament& t : {sample_tournament(), awkward_names()}) {
    const std::string html = report_html(t, kFourRobotMode);
    const std::vector<std::vector<std::string>> rows = scores_rows(standings_text(t, 100, 0));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(t.robot_count));
    std::size_t at = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::vector<std::string>& row = rows[i];
      SCOPED_TRACE(row[1]);
      // scores.txt numbers every row; the page gives a robot without games no rank.
      const std::string rank = row.size() == 6 ? row[0] : "\u2014";
      std::string cells =
          "<tr><td>" + rank + "</td><td class=\"name\">" + html_breakable(row[1]) + "</td>";
      // The efficiency beside the name, then games, wins and ties.
      if (row.size() == 6)
        cells += "<td>" + row[5] + "</td><td>" + row[2] + "</td><td>" + row[3] + "</td><td>" +
                 row[4] + "</td>";
      else
        cells += "<td>\u2014</td><td>0</td><td>0</td><td>0</td>";
      std::size_t found = html.find(cells, at);
      ASSERT_NE(found, std::string::npos) << cells;
      at = found;
    }
    EXPECT_NE(html.find("<h1>Risultati finali</h1>"), std::string::npos);
  }
}

TEST(Report, HtmlEscapesEveryName) {
  const std::string html = report_html(awkward_names(), kFourRobotMode);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("say\"hi"), std::string::npos);
  EXPECT_EQ(html.find("it's"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;&amp;amp;.r"), std::string::npos);
  EXPECT_NE(html.find("say&quot;hi&quot;.r"), std::string::npos);
  EXPECT_NE(html.find("it&#39;s,a.r"), std::string::npos);
}

TEST(Report, HtmlIsSelfContained) {
  const std::string html = report_html(awkward_names(), kFaceToFaceMode);
  for (const char* outside : {"<script", "http:", "https:", "src=", "<link", "url(", "@import",
                              "<img", "<iframe", "<object", "<embed", "onload"}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(html.find(outside), std::string::npos);
  }
  // Links lead to the files beside it only, which the browser opens on a click, never by itself.
  const std::regex link("href=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator();
       ++it)
    EXPECT_TRUE((std::set<std::string>{"scores.csv", "scores-pairs.csv", "scores-pairs.html",
                                       "torneo.log", "f2f.log", "#checksums"})
                    .count((*it)[1]))
        << (*it)[1];
  EXPECT_TRUE(
      html.starts_with("<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">"));
  EXPECT_TRUE(html.ends_with("</body>\n</html>\n"));
  EXPECT_EQ(count(html, "<style>"), 1u);
  EXPECT_EQ(count(html, "<svg"), count(html, "</svg>"));
}

TEST(Report, Figures) {
  struct Case {
    const char* name;
    const ModeProfile* profile;
    uint32_t played_before, encounter_count, current;
    int16_t matches, repetitions;
    std::vector<std::string> shown;
  } cases[] = {
      {"four robots, to the end",
       &kFourRobotMode,
       0,
       15,
       15,
       10,
       1,
       {"<th>Modalit\u00e0</th><td>quattro robot per incontro</td>", "<th>Robot</th><td>4</td>",
        "<th>Incontri</th><td>15 su 15</td>", "<th>Partite per incontro</th><td>10</td>"}},
      {"face to face, resumed",
       &kFaceToFaceMode,
       20,
       15,
       15,
       7,
       1,
       {"<td>Face2Face: due robot per incontro</td>", "<td>35 su 35</td>", "<td>7</td>"}},
      {"ended by Q after encounter 3 of the resumed part",
       &kFourRobotMode,
       20,
       15,
       3,
       10,
       1,
       {"<td>24 su 35 (torneo chiuso prima della fine)</td>"}},
      {"ended by Q after the last encounter",
       &kFourRobotMode,
       0,
       15,
       14,
       10,
       1,
       {"<td>15 su 15</td>"}},
      {"repeat runs",
       &kFourRobotMode,
       0,
       15,
       15,
       1,
       6,
       {"<td>6 (una per esecuzione del motore)</td>"}},
      {"no encounters", &kFourRobotMode, 0, 0, 0, 10, 1, {"<td>0 su 0</td>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = sample_tournament();
    t.played_before = c.played_before;
    t.encounter_count = c.encounter_count;
    t.current = c.current;
    t.matches_per_encounter = c.matches;
    t.repetitions = c.repetitions;
    const std::string html = report_html(t, *c.profile);
    for (const std::string& shown : c.shown)
      EXPECT_NE(html.find(shown), std::string::npos) << shown;
  }
  // Too few robots for one encounter: the page says so rather than "0 su 0".
  for (const ModeProfile* profile : {&kFourRobotMode, &kFaceToFaceMode}) {
    Tournament t = make_tournament({{"a.r ", 0, 0, 0}});
    const std::string html = report_html(t, *profile);
    EXPECT_NE(html.find("<th>Incontri</th><td>nessuno: un incontro vuole " +
                        std::to_string(profile->group_size) + " robot</td>"),
              std::string::npos);
  }
}

TEST(Report, EncountersDone) {
  const struct {
    const char* name;
    uint32_t played_before, encounter_count, current, done;
  } cases[] = {
      {"ran to its end", 0, 15, 15, 15},
      {"Q after encounter 0", 0, 15, 0, 1},
      {"Q after the last encounter", 0, 15, 14, 15},
      {"resumed, to its end", 20, 15, 15, 35},
      {"resumed, Q after encounter 3", 20, 15, 3, 24},
      {"no encounters", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t;
    t.played_before = c.played_before;
    t.encounter_count = c.encounter_count;
    t.current = c.current;
    EXPECT_EQ(encounters_done(t), c.done);
  }
}

// A mark per robot that played in both charts, a panel per robot, a note for the others.
TEST(Report, ChartsHoldAMarkPerRobot) {
  Tournament t = sample_tournament();
  t.encounter_count = 10;
  for (uint32_t k = 0; k < 10; ++k) {
    t.current = k;
    t.scoreboard[0].games += 1;
    record_standings(t);
  }
  t.current = 10;
  const std::string html = report_html(t, kFourRobotMode);
  EXPECT_EQ(count(html, "<circle class=\"eff\""), 3u);
  EXPECT_EQ(count(html, "<line class=\"ci\""), 3u);
  EXPECT_EQ(count(html, "<svg class=\"panel\""), 4u);
  EXPECT_EQ(count(html, "<polyline class=\"trend\""), 3u);
  EXPECT_EQ(count(html, "<circle class=\"last\""), 3u);
  EXPECT_EQ(count(html, ">nessuna partita<"), 2u);  // delta, in each chart
  // Ten updates and no later standings: ten points on each line.
  std::smatch line;
  std::string rest = html;
  int lines = 0;
  for (std::regex points("class=\"trend\" points=\"([^\"]*)\"");
       std::regex_search(rest, line, points); rest = line.suffix(), ++lines)
    EXPECT_EQ(count(line[1].str(), ","), 10u);
  EXPECT_EQ(lines, 3);
}

// With 256 robots every row keeps its room: the charts grow, their letters do not shrink.
TEST(Report, ChartsScaleTo256Robots) {
  std::vector<std::string> names;
  Tournament t;
  t.robot_count = 256;
  for (int i = 0; i < 256; ++i) {
    t.roster[i] = "robot" + std::to_string(i) + ".r ";
    t.scoreboard[i] = {100, i % 100, i % 7};
  }
  t.encounter_count = 1000;
  for (uint32_t k = 0; k < 1000; k += 10) {
    t.current = k;
    record_standings(t);
  }
  t.current = 1000;
  const std::string page = report_html(t, kFaceToFaceMode);
  // On paper the interval chart is printed again in blocks of rows, of 51 or 52 robots each.
  const std::size_t printed = page.find("<div class=\"chart-print\">");
  ASSERT_NE(printed, std::string::npos);
  const std::string blocks = page.substr(printed, page.find("</section>", printed) - printed);
  EXPECT_EQ(count(blocks, "<circle class=\"eff\""), 256u);
  EXPECT_EQ(count(blocks, "<div class=\"chart-block\">"), 5u);
  const std::string html = page.substr(0, printed) + page.substr(printed + blocks.size());
  EXPECT_EQ(count(html, "<circle class=\"eff\""), 256u);
  EXPECT_EQ(count(html, "<svg class=\"panel\""), 256u);
  EXPECT_EQ(count(html, "<polyline class=\"trend\""), 256u);
  for (int i = 0; i < 256; ++i)
    ASSERT_NE(html.find(">robot" + std::to_string(i) + ".r<"), std::string::npos) << i;
  // The labels of the interval chart stand 18 px apart, all 256 of them.
  std::regex label("<text class=\"label\" x=\"42\" y=\"([0-9]+)\">");
  std::vector<int> ys;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), label);
       it != std::sregex_iterator(); ++it)
    ys.push_back(std::stoi((*it)[1].str()));
  ASSERT_EQ(ys.size(), 256u);
  for (std::size_t i = 1; i < ys.size(); ++i) EXPECT_EQ(ys[i] - ys[i - 1], 18);
  EXPECT_LT(page.size(), 2000000u);
}

TEST(Report, ChartLabelsKeepTheFileNameAndItsEnd) {
  const std::string folder = "concorso-primavera-2024/iscritti/";
  const std::string long_name = std::string(60, 'x') + "-fine\xc3\xa9.r";
  Tournament t = make_tournament({{"", 3, 1, 0}, {"", 3, 0, 0}});
  t.roster[0] = folder + "alpha.r ";
  t.roster[1] = folder + long_name + " ";
  const std::string html = report_html(t, kFourRobotMode);
  // The table and the hover text hold the whole name; the charts the file name, or its end.
  EXPECT_NE(html.find("<td class=\"name\">" + html_breakable(folder + long_name) + "</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<title>" + folder + long_name), std::string::npos);
  EXPECT_NE(html.find("\">alpha.r</text>"), std::string::npos);
  EXPECT_NE(html.find(">1. alpha.r</text>"), std::string::npos);
  EXPECT_FALSE(std::regex_search(html, std::regex("<text[^>]*>[0-9=. ]*concorso")));
  std::smatch label;
  const std::regex shortened("\">\u2026(x+-fine\xc3\xa9\\.r)</text>");
  ASSERT_TRUE(std::regex_search(html, label, shortened)) << html;
  EXPECT_GT(label[1].length(), 20);
  // The panel's title leaves room for its value: it is shorter than the chart's label.
  const std::regex panel(">2\\. \u2026(x+-fine\xc3\xa9\\.r)</text>");
  std::smatch title;
  ASSERT_TRUE(std::regex_search(html, title, panel)) << html;
  EXPECT_LT(title[1].length(), label[1].length());
}

TEST(Report, ChartLabelsTellRobotsOfOneFileNameInOtherFoldersApart) {
  Tournament t = make_tournament({{"d1/same.r ", 3, 2, 0},
                                  {"d2/same.r ", 3, 1, 0},
                                  {"a/x/deep.r ", 3, 0, 0},
                                  {"b/x/deep.r ", 3, 0, 1},
                                  {"d1/alone.r ", 4, 0, 0}});
  const std::string html = report_html(t, kFourRobotMode);
  for (const char* label : {"d1/same.r", "d2/same.r", "a/x/deep.r", "b/x/deep.r"}) {
    SCOPED_TRACE(label);
    EXPECT_NE(html.find(std::string("\">") + label + "</text>"), std::string::npos);
    EXPECT_NE(html.find(std::string(". ") + label + "</text>"), std::string::npos);
  }
  EXPECT_NE(html.find("\">alone.r</text>"), std::string::npos);
  EXPECT_EQ(html.find("\">same.r</text>"), std::string::npos);
}

TEST(Report, EqualEfficienciesShareARankAndTheLikelihoodSaysHowSettled) {
  Tournament t = make_tournament(
      {{"a.r ", 100, 60, 0}, {"b.r ", 100, 60, 0}, {"c.r ", 100, 20, 0}, {"d.r ", 0, 0, 0}});
  const std::string html = report_html(t, kFourRobotMode);
  EXPECT_NE(html.find("<tr><td>1=</td><td class=\"name\">a.r</td>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>1=</td><td class=\"name\">b.r</td>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>3</td><td class=\"name\">c.r</td>"), std::string::npos);
  // a and b alike: even odds; b far above c: settled; c above d, without games: no figure.
  const std::string no_rating = "<td>\u2014</td><td>\u2014</td><td>\u2014</td><td>\u2014</td>";
  EXPECT_NE(
      html.find("<td>50.0 %</td>" + no_rating + "</tr>\n<tr><td>1=</td><td class=\"name\">b.r"),
      std::string::npos);
  EXPECT_NE(html.find("<td>&gt; 99.9 %</td>" + no_rating + "</tr>\n<tr><td>3</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<td>\u2014</td></tr>\n<tr><td>\u2014</td><td class=\"name\">d.r"),
            std::string::npos);
  const std::string csv = report_csv(t);
  EXPECT_NE(csv.find("\n1,\"a.r\","), std::string::npos);
  EXPECT_NE(csv.find("\n1,\"b.r\","), std::string::npos);
  EXPECT_NE(csv.find("\n3,\"c.r\","), std::string::npos);
}

class ReportFiles : public ScratchDirTest {};

TEST_F(ReportFiles, WritesBothFilesWhole) {
  Tournament t = sample_tournament();
  int status = -1;
  EXPECT_EQ(run_captured([&] { write_report(t, kFourRobotMode); }, status), "");
  EXPECT_EQ(read_whole("scores.html"), report_html(t, kFourRobotMode));
  EXPECT_EQ(read_whole("scores.csv"), report_csv(t));
  EXPECT_EQ(directory_entries(),
            (std::set<std::string>{"scores-pairs.csv", "scores.csv", "scores.html"}));
}

TEST_F(ReportFiles, AFileThatCannotBeWrittenIsNamedAndTheOtherStillWritten) {
  struct Case {
    const char* name;
    const char* blocked;
    const char* message;
    const char* written;
  } cases[] = {
      {"page", "scores.html", "File SCORES.HTML non salvato: i risultati restano in SCORES.TXT\n",
       "scores.csv"},
      {"table", "scores.csv", "File SCORES.CSV non salvato: i risultati restano in SCORES.TXT\n",
       "scores.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("scores.html");
    std::filesystem::remove_all("scores.csv");
    std::filesystem::create_directory(c.blocked);
    Tournament t = sample_tournament();
    int status = -1;
    EXPECT_EQ(run_captured([&] { write_report(t, kFourRobotMode); }, status), c.message);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(std::filesystem::is_directory(c.blocked));
    EXPECT_TRUE(std::filesystem::is_regular_file(c.written));
    EXPECT_EQ(directory_entries(),
              (std::set<std::string>{"scores-pairs.csv", "scores.csv", "scores.html"}));
  }
}

}  // namespace

TEST_F(ReportFiles, TheLivePageIsMarkedAndWrittenAtMostEveryTenSeconds) {
  Tournament t = sample_tournament();
  t.encounter_count = 10;
  t.current = 3;
  const std::string live = live_report_html(t, kFourRobotMode, 1766700000);
  EXPECT_NE(live.find("<meta http-equiv=\"refresh\" content=\"30\">"), std::string::npos);
  EXPECT_NE(live.find("<p class=\"live\">Torneo in corso: incontri 4 su 10 (40.0 %)"),
            std::string::npos);
  EXPECT_NE(live.find("<h1>Risultati provvisori</h1>"), std::string::npos);
  const std::string final_page = report_html(t, kFourRobotMode);
  EXPECT_EQ(final_page.find("http-equiv"), std::string::npos);
  EXPECT_EQ(final_page.find("class=\"live\""), std::string::npos);

  write_live_report_if_due(t, kFourRobotMode);
  ASSERT_TRUE(std::filesystem::exists("scores.html"));
  EXPECT_NE(read_whole("scores.html").find("Torneo in corso"), std::string::npos);
  // Within ten seconds of it, another update writes nothing.
  std::filesystem::remove("scores.html");
  write_live_report_if_due(t, kFourRobotMode);
  EXPECT_FALSE(std::filesystem::exists("scores.html"));
  t.live_report_ms -= kLiveReportMs;
  write_live_report_if_due(t, kFourRobotMode);
  EXPECT_TRUE(std::filesystem::exists("scores.html"));
  // The final page replaces it.
  write_report(t, kFourRobotMode);
  EXPECT_EQ(read_whole("scores.html"), final_page);
}

TEST(Report, LikelihoodNeverRoundsToACertainty) {
  struct Case {
    double likelihood;
    const char* text;
  } cases[] = {{0.5, "50.0"},       {0.9994, "99.9"}, {0.9995, "> 99.9"},
               {0.99999, "> 99.9"}, {1.0, "100.0"},   {0.0004, "< 0.1"},
               {0.0005, "0.1"},     {0.0, "0.0"},     {-1.0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.likelihood);
    EXPECT_EQ(likelihood_percent(c.likelihood), c.text);
  }
}

TEST(Report, RobotsWithoutGamesHaveNoPosition) {
  Tournament t = make_tournament({{"a.r ", 0, 0, 0}, {"b.r ", 0, 0, 0}, {"c.r ", 0, 0, 0}});
  EXPECT_EQ(report_csv(t).substr(3),
            "pos,robot,partite,vinte,patte,eff,eff_min_95,eff_max_95,davanti,forza,"
            "forza_min_95,forza_max_95,davanti_forza,pos_forza\n"
            ",\"a.r\",0,0,0,,,,,,,,,\n,\"b.r\",0,0,0,,,,,,,,,\n,\"c.r\",0,0,0,,,,,,,,,\n");
  const std::string html = report_html(t, kFourRobotMode);
  EXPECT_NE(html.find("<tr><td>\u2014</td><td class=\"name\">a.r</td>"), std::string::npos);
  EXPECT_EQ(html.find("<tr><td>1=</td>"), std::string::npos);
}

TEST(Checksum, Sha256OfKnownTexts) {
  struct Case {
    std::string bytes;
    const char* sum;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two blocks: the padding does not fit after 56 bytes.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // The edges of the padding: the length fits in the last block up to 55 bytes of tail.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(sha256_hex(c.bytes), c.sum);
    EXPECT_EQ(sha256_hex(c.bytes, false), c.sum);  // without the processor's SHA instructions
  }
}

TEST_F(ReportFiles, AFileHashedAgainHasTheSumOfItsBytesNow) {
  // The sums are remembered between pages: a file changed or gone in between is not.
  const char* abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const char* empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  write_whole("crobots.exe", "abc");
  EXPECT_EQ(file_sha256("crobots.exe"), abc);
  write_whole("crobots.exe", "");
  EXPECT_EQ(file_sha256("crobots.exe"), empty);
  std::remove("crobots.exe");
  EXPECT_EQ(file_sha256("crobots.exe"), "");
  write_whole("crobots.exe", "abc");
  EXPECT_EQ(file_sha256("crobots.exe"), abc);
}

TEST_F(ReportFiles, FactsTellTheEngineTheChecksumsAndTheFiles) {
  write_whole("crobots.exe", "abc");
  write_whole("alpha.r", "");
  Tournament t = sample_tournament();  // beta.r, gamma.r and delta.r are missing
  t.roster[2] = "alpha.r ";            // named twice: its checksum once
  t.log_mode = LogMode::New;
  struct Case {
    EngineKind kind;
    NativeBuild build;
    const char* engine;
    const char* seed;  // the start of the seed-per-run figure
  } cases[] = {
      {EngineKind::Native, NativeBuild::Maintained, "nativo (la versione mantenuta)", "no:"},
      {EngineKind::Native, NativeBuild::Older, "nativo (la versione 1.1 pi\u00f9 vecchia)", "no:"},
      {EngineKind::Native, NativeBuild::Unknown, "nativo", "no:"},
      {EngineKind::SeedPerRun, NativeBuild::Maintained,
       "nativo (la versione mantenuta), attraverso un lanciatore con un seme per esecuzione",
       "s\u00ec:"},
      {EngineKind::Dos, NativeBuild::Unknown, "DOS (crobots.exe \u00e8 un programma MZ)",
       "s\u00ec: VORLANE mette l'orologio DOS di ogni esecuzione"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    t.engine_kind = c.kind;
    t.native_build = c.build;
    const std::string html = report_html(t, kFourRobotMode);
    EXPECT_NE(html.find(std::string("<th>Motore</th><td>") + c.engine + "</td>"),
              std::string::npos);
    EXPECT_NE(html.find(std::string("<th>Seme per esecuzione</th><td>") + c.seed),
              std::string::npos)
        << html;
  }
  const std::string html = report_html(t, kFourRobotMode);
  EXPECT_NE(html.find("<tr><th>crobots.exe</th><td><code class=\"sum\">"
                      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad</code>"),
            std::string::npos);
  EXPECT_EQ(count(html,
                  "<tr><th>alpha.r</th><td><code class=\"sum\">"
                  "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
            1u);
  EXPECT_NE(html.find("<tr><th>beta.r</th><td>non leggibile</td></tr>"), std::string::npos);
  for (const char* link : {"<a href=\"scores.csv\">scores.csv</a>",
                           "<a href=\"scores-pairs.csv\">scores-pairs.csv</a>",
                           "<a href=\"torneo.log\">torneo.log</a>", "<a href=\"#checksums\">"})
    EXPECT_NE(html.find(link), std::string::npos) << link;
  t.log_mode = LogMode::Off;
  EXPECT_EQ(report_html(t, kFourRobotMode).find("torneo.log"), std::string::npos);
}

TEST(Report, AGauntletsChallengerIsMarkedWithItsResultAgainstEach) {
  Tournament t = make_tournament(
      {{"g.r ", 20, 13, 0}, {"o.r ", 10, 6, 0}, {"p.r ", 10, 2, 0}, {"q.r ", 0, 0, 0}});
  t.limit_first = 1;
  pair_entry_to_change(t, 0, 1) = {10, 4, 1};
  pair_entry_to_change(t, 1, 0) = {10, 5, 1};
  pair_entry_to_change(t, 0, 2) = {10, 8, 0};
  pair_entry_to_change(t, 2, 0) = {10, 2, 0};
  const std::string html = report_html(t, kFaceToFaceMode);
  EXPECT_NE(html.find("<tr><td>1 <span class=\"tag\">sfidante</span></td><td class=\"name\">g.r"),
            std::string::npos);
  EXPECT_EQ(count(html, "<span class=\"tag\">sfidante</span>"), 1u);
  // In the order of the standings: o.r, p.r, then q.r, which it never met.
  const std::size_t section = html.find("<h2>Lo sfidante contro ogni robot</h2>");
  ASSERT_NE(section, std::string::npos);
  EXPECT_NE(html.find("<th class=\"name\">Robot</th><th class=\"name\">g.r</th></tr>", section),
            std::string::npos);
  EXPECT_NE(html.find("<tr><td class=\"name\">o.r</td><td>43 (4-1-5)</td></tr>\n"
                      "<tr><td class=\"name\">p.r</td><td>80 (8-0-2)</td></tr>\n"
                      "<tr><td class=\"name\">q.r</td><td>\u2014</td></tr>\n",
                      section),
            std::string::npos)
      << html.substr(section, 1200);
  // Two challengers: a column each; without L, or with L of the whole roster, none.
  t.limit_first = 2;
  EXPECT_NE(report_html(t, kFaceToFaceMode).find("<h2>Gli sfidanti contro ogni robot</h2>"),
            std::string::npos);
  for (int16_t limit : {0, 4}) {
    t.limit_first = limit;
    EXPECT_EQ(report_html(t, kFaceToFaceMode).find("sfidant"), std::string::npos);
  }
}

TEST(Report, RepeatRunsWithoutASeedPerRunGiveNoInterval) {
  struct Case {
    const char* name;
    int16_t repetitions;
    EngineKind kind;
    bool withheld;
  } cases[] = {
      {"repeat runs, the engine's own clock", 6, EngineKind::Native, true},
      {"repeat runs, an engine not looked at", 6, EngineKind::Unknown, true},
      {"repeat runs, a seed per run", 6, EngineKind::SeedPerRun, false},
      {"repeat runs, the DOS engine's clock set per run", 6, EngineKind::Dos, false},
      {"one run per encounter", 1, EngineKind::Native, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = sample_tournament();
    t.repetitions = c.repetitions;
    t.engine_kind = c.kind;
    const std::string csv = report_csv(t);
    const std::string html = report_html(t, kFourRobotMode);
    EXPECT_EQ(csv.find("\n1,\"beta.r\",5,5,0,100.00,,,,") != std::string::npos, c.withheld) << csv;
    EXPECT_EQ(html.find("id=\"repeats\"") != std::string::npos, c.withheld);
    EXPECT_EQ(count(html, "class=\"ci\""), c.withheld ? 0u : 3u);
    EXPECT_EQ(html.find("<td>51.09 \u2013 100.00</td>") == std::string::npos, c.withheld);
  }
}

TEST(Report, TheRatingStandsBesideEfficiency) {
  // A gauntlet face to face: o.r beat g.r 6-4 in their only games, g.r beat p.r 9-1, so that
  // efficiency puts g.r first and the rating o.r.
  Tournament t = make_tournament({{"g.r ", 20, 13, 0}, {"o.r ", 10, 6, 0}, {"p.r ", 10, 1, 0}});
  t.limit_first = 1;
  pair_entry_to_change(t, 0, 1) = {10, 4, 0};
  pair_entry_to_change(t, 1, 0) = {10, 6, 0};
  pair_entry_to_change(t, 0, 2) = {10, 9, 0};
  pair_entry_to_change(t, 2, 0) = {10, 1, 0};
  const Ratings ratings = fit_ratings(t);
  ASSERT_TRUE(ratings.defined);
  const std::string csv = report_csv(t);
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> pos_forza;
  while (std::getline(lines, line)) pos_forza.push_back(line.substr(line.rfind(',') + 1));
  // In the order of scores.txt: g.r, o.r, p.r; by rating o.r first.
  EXPECT_EQ(pos_forza, (std::vector<std::string>{"2", "1", "3"})) << csv;
  char share[16];
  std::snprintf(share, sizeof share, "%.1f", rating_share(ratings.theta[1]));
  EXPECT_NE(csv.find("\n2,\"o.r\",10,6,0,60.00,"), std::string::npos);
  EXPECT_NE(csv.find(std::string(",") + share + ","), std::string::npos);
  const std::string html = report_html(t, kFaceToFaceMode);
  EXPECT_NE(html.find("<th>Pos per forza</th>"), std::string::npos);
  EXPECT_NE(html.find(std::string("<td>") + share + "</td>"), std::string::npos);
}

TEST_F(ReportFiles, AtAStopThePageTellsWhatHappenedAndOnlyOverALivePage) {
  Tournament t = sample_tournament();
  t.encounter_count = 10;
  t.current = 3;
  const StopNote note{4, 10, "salvato con il tasto S, e fermato", "Per riprenderlo: ..."};
  const std::string page = stopped_report_html(t, kFourRobotMode, 1766700000, note);
  EXPECT_EQ(page.find("http-equiv"), std::string::npos);  // never refreshed
  EXPECT_NE(page.find("<h1>Torneo fermato: risultati provvisori</h1>"), std::string::npos);
  EXPECT_NE(page.find("salvato con il tasto S, e fermato. Incontri giocati: 4 su 10 (40.0 %). "
                      "Per riprenderlo: ... La pagina non si aggiorna pi\u00f9.</p>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<th>Incontri</th><td>4 su 10 (fermato)</td>"), std::string::npos);
  EXPECT_EQ(page.find("in corso"), std::string::npos);

  // No live page: nothing to put right, nothing written.
  write_stopped_report(t, kFourRobotMode, note);
  EXPECT_FALSE(std::filesystem::exists("scores.html"));
  write_whole("scores.html", "live");
  write_stopped_report(t, kFourRobotMode, note);
  EXPECT_NE(read_whole("scores.html").find("Torneo fermato"), std::string::npos);

  // Closed with Q after 4 of 10: the final page says so in its title and heading.
  const std::string closed = report_html(t, kFourRobotMode);
  EXPECT_NE(closed.find("<h1>Risultati finali: torneo chiuso prima della fine</h1>"),
            std::string::npos);
  EXPECT_NE(closed.find("Risultati finali: torneo chiuso prima della fine \u2014 VORLANE"),
            std::string::npos);
  t.current = 9;
  EXPECT_NE(report_html(t, kFourRobotMode).find("<h1>Risultati finali</h1>"), std::string::npos);
}
