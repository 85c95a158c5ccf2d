// The report of a whole tournament opened in headless Chromium: the page renders, its text
// holds every robot and figure of scores.txt, its charts a mark per robot, at 6 and 256 robots.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {

// Debian's chromium, found on the PATH; empty when there is none.
std::string find_chromium() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path candidate = fs::path(dir) / name;
      if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  return {};
}

// Runs chromium headless on a file of the arena with the given action; true when it ended well.
bool run_chromium(const std::string& chromium, const Arena& arena, const std::string& page,
                  const std::string& action, const std::string& out) {
  std::string command = "timeout 180 '" + chromium +
                        "' --headless --disable-gpu --disable-background-networking "
                        "--disable-component-update --disable-sync --no-first-run "
                        "--hide-scrollbars --user-data-dir='" +
                        arena.path("chromium-profile") + "' " + action;
  if (geteuid() == 0) command += " --no-sandbox";  // its sandbox refuses to start as root
  command += " 'file://" + arena.path(page) + "' >'" + out + "' 2>'" +
             arena.path("chromium-errors.txt") + "'";
  return std::system(command.c_str()) == 0;
}

/// A decoded PNG: 8-bit RGB pixels, row by row.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

uint32_t big_endian(const std::string& bytes, std::size_t at) {
  return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
         (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

// Decodes the PNGs Chromium writes (8 bits, RGB or RGBA, not interlaced); false otherwise.
bool decode_png(const std::string& png, Image& image, std::string& why) {
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return why = "no PNG", false;
  std::string data;
  int channels = 0;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = big_endian(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (at + 12 + length > png.size()) return why = "cut-off chunk", false;
    if (type == "IHDR") {
      image.width = big_endian(png, at + 8);
      image.height = big_endian(png, at + 12);
      const int depth = uint8_t(png[at + 16]), colour = uint8_t(png[at + 17]);
      const int interlace = uint8_t(png[at + 20]);
      channels = colour == 2 ? 3 : colour == 6 ? 4 : 0;
      if (depth != 8 || channels == 0 || interlace != 0) return why = "unusual PNG format", false;
    } else if (type == "IDAT") {
      data += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const std::size_t stride = std::size_t(image.width) * channels;
  std::vector<uint8_t> raw((stride + 1) * image.height);
  uLongf raw_size = raw.size();
  if (channels == 0 ||
      uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(data.data()), data.size()) !=
          Z_OK ||
      raw_size != raw.size())
    return why = "image data does not inflate", false;
  std::vector<uint8_t> previous(stride, 0), row(stride);
  image.rgb.clear();
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    for (std::size_t x = 0; x < stride; ++x) {
      const int a = x >= std::size_t(channels) ? row[x - channels] : 0;
      const int b = previous[x];
      const int c = x >= std::size_t(channels) ? previous[x - channels] : 0;
      int predicted = 0;
      if (filter == 1) predicted = a;
      if (filter == 2) predicted = b;
      if (filter == 3) predicted = (a + b) / 2;
      if (filter == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      if (filter > 4) return why = "unknown row filter", false;
      row[x] = uint8_t(in[x] + predicted);
    }
    for (uint32_t x = 0; x < image.width; ++x)
      for (int k = 0; k < 3; ++k) image.rgb.push_back(row[x * channels + k]);
    previous = row;
  }
  return true;
}

// The text a reader sees: tags dropped (each a space), entities read, blanks run together.
std::string page_text(const std::string& dom) {
  std::string text;
  bool in_tag = false;
  for (std::size_t i = 0; i < dom.size(); ++i) {
    const char c = dom[i];
    if (in_tag) {
      in_tag = c != '>';
      continue;
    }
    if (c == '<') {
      in_tag = true;
      text += ' ';
      continue;
    }
    if (c == '&') {
      const std::size_t end = dom.find(';', i);
      const std::string entity = end == std::string::npos ? "" : dom.substr(i + 1, end - i - 1);
      const char* plain = entity == "amp"                       ? "&"
                          : entity == "lt"                      ? "<"
                          : entity == "gt"                      ? ">"
                          : entity == "quot"                    ? "\""
                          : entity == "#39" || entity == "apos" ? "'"
                          : entity == "nbsp"                    ? " "
                                                                : nullptr;
      if (plain) {
        text += plain;
        i = end;
        continue;
      }
    }
    text += c;
  }
  std::string collapsed;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (blank && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += blank ? ' ' : c;
  }
  return collapsed;
}

std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

// Each row of scores.txt (below its header and titles) as the page's standings show it: from
// the name on, the efficiency moved beside the name, the fields joined by one blank.
std::vector<std::string> scores_rows(const std::string& scores) {
  std::vector<std::string> rows;
  std::istringstream lines(scores);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string field; words >> field;) fields.push_back(field);
    // The page writes a shared rank as "4=": the row from the name on.
    if (fields.size() != 6) return {};
    rows.push_back(fields[1] + " " + fields[5] + " " + fields[2] + " " + fields[3] + " " +
                   fields[4]);
  }
  return rows;
}

// Each row of scores.csv (below its header) as the page's table shows it: the fields joined
// by one blank from the name on, the efficiency beside the name, the name unquoted, the interval's
// ends joined by a dash, the likelihood of being ahead in percent.
std::vector<std::string> csv_rows(const std::string& csv) {
  std::vector<std::string> rows;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"')
        field += line[++i];
      else if (line[i] == '"')
        quoted = !quoted;
      else if (line[i] == ',' && !quoted)
        fields.push_back(field), field.clear();
      else
        field += line[i];
    }
    fields.push_back(field);
    if (fields.size() != 14) return {};
    // The row as the page reads: efficiency with its interval and likelihood, then the rating
    // with its interval.
    rows.push_back(fields[1] + " " + fields[5] + " " + fields[2] + " " + fields[3] + " " +
                   fields[4] + " " + fields[6] + " \u2013 " + fields[7] + " " +
                   (fields[8].empty() ? std::string("\u2014") : fields[8] + " %") + " " +
                   fields[9] + " " + fields[10] + " \u2013 " + fields[11]);
  }
  return rows;
}

// The height of a word's box as pdftotext gives it, from its face's ascent to its descent, for
// letters of one point: 1.164 in DejaVu Sans, the report's face, 1.117 in Arial's likes; on the
// high side, so that no letters are taken for larger than they are.
constexpr double kBoxPerPoint = 1.17;

/// A word of a printed page, with its box in points from the page's top left corner.
struct PdfWord {
  double left = 0, top = 0, right = 0, bottom = 0;
  std::string text;
};
struct PdfPage {
  double width = 0, height = 0;
  std::vector<PdfWord> words;
};

// The value of attribute name in the tag that starts at 'at'.
double attribute(const std::string& xml, std::size_t at, const std::string& name) {
  const std::size_t start = xml.find(name + "=\"", at) + name.size() + 2;
  return std::stod(xml.substr(start, xml.find('"', start) - start));
}

// The pages and words of what "pdftotext -bbox" writes.
std::vector<PdfPage> pdf_pages(const std::string& xml) {
  std::vector<PdfPage> pages;
  for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    if (xml.compare(at, 6, "<page ") == 0) {
      pages.emplace_back();
      pages.back().width = attribute(xml, at, "width");
      pages.back().height = attribute(xml, at, "height");
    } else if (xml.compare(at, 6, "<word ") == 0 && !pages.empty()) {
      PdfWord word{attribute(xml, at, "xMin"), attribute(xml, at, "yMin"),
                   attribute(xml, at, "xMax"), attribute(xml, at, "yMax"), ""};
      const std::size_t start = xml.find('>', at) + 1;
      word.text = page_text(xml.substr(start, xml.find("</word>", start) - start));
      if (!word.text.empty() && word.text.front() == ' ') word.text.erase(0, 1);
      pages.back().words.push_back(word);
    }
  }
  return pages;
}

class ReportRender : public testing::Test {
 protected:
  void SetUp() override {
    chromium_ = find_chromium();
    if (chromium_.empty())
      GTEST_SKIP() << "chromium not found on the PATH: the report is not rendered "
                      "(Debian: apt-get install chromium)";
  }

  // Renders the arena's scores.html and checks it as a reader would see it; returns its DOM.
  std::string render_and_check(const Arena& arena, int robots,
                               const std::vector<std::string>& figures, int window_height) {
    const std::string dom_file = arena.path("dom.html");
    EXPECT_TRUE(run_chromium(chromium_, arena, "scores.html", "--dump-dom", dom_file))
        << arena.read("chromium-errors.txt");
    const std::string dom = arena.read("dom.html");
    const std::string text = page_text(dom);
    // Every row of scores.txt, and of scores.csv with its interval, in the standings' order.
    std::vector<std::string> rows = scores_rows(arena.read("scores.txt"));
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(robots));
    std::size_t at = 0;
    for (const std::string& row : rows) {
      const std::size_t found = text.find(" " + row + " ", at);
      EXPECT_NE(found, std::string::npos) << "row of scores.txt not on the page: " << row;
      if (found != std::string::npos) at = found;
    }
    const std::vector<std::string> csv = csv_rows(arena.read("scores.csv"));
    EXPECT_EQ(csv.size(), static_cast<std::size_t>(robots));
    at = 0;
    for (const std::string& row : csv) {
      const std::size_t found = text.find(" " + row + " ", at);
      EXPECT_NE(found, std::string::npos) << "row of scores.csv not on the page: " << row;
      if (found != std::string::npos) at = found;
    }
    EXPECT_NE(text.find("Risultati finali"), std::string::npos);
    for (const std::string& figure : figures)
      EXPECT_NE(text.find(figure), std::string::npos) << figure;
    // Both charts: a mark per robot, the interval chart's on screen and in its printed blocks
    // when it has them.
    const std::size_t on_screen = dom.find("<div class=\"chart-box");
    const std::size_t printed = dom.find("<div class=\"chart-print\">");
    std::vector<std::string> charts = {dom.substr(on_screen, printed - on_screen)};
    if (printed != std::string::npos)
      charts.push_back(dom.substr(printed, dom.find("</section>", printed) - printed));
    for (const std::string& chart : charts) {
      EXPECT_EQ(count(chart, "<circle class=\"eff\""), static_cast<std::size_t>(robots));
      EXPECT_EQ(count(chart, "<line class=\"ci\""), static_cast<std::size_t>(robots));
    }
    EXPECT_EQ(count(dom, "<polyline class=\"trend\""), static_cast<std::size_t>(robots));
    EXPECT_EQ(count(dom, "<circle class=\"last\""), static_cast<std::size_t>(robots));

    // Drawn, not blank: the full window, mostly page, some ink, and the marks' colour.
    const std::string png_file = arena.path("report.png");
    EXPECT_TRUE(run_chromium(
        chromium_, arena, "scores.html",
        "--window-size=1000," + std::to_string(window_height) + " --screenshot='" + png_file + "'",
        "/dev/null"))
        << arena.read("chromium-errors.txt");
    Image image;
    std::string why;
    EXPECT_TRUE(decode_png(arena.read("report.png"), image, why)) << why;
    EXPECT_EQ(image.width, 1000u);
    EXPECT_EQ(image.height, static_cast<uint32_t>(window_height));
    std::size_t ink = 0, marks = 0;
    std::set<uint32_t> colours;
    for (std::size_t p = 0; p + 2 < image.rgb.size(); p += 3) {
      const int r = image.rgb[p], g = image.rgb[p + 1], b = image.rgb[p + 2];
      colours.insert(uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
      if (r + g + b < 600) ++ink;
      if (std::abs(r - 0x12) < 12 && std::abs(g - 0x3f) < 12 && std::abs(b - 0x7a) < 12) ++marks;
    }
    const std::size_t pixels = std::size_t(image.width) * image.height;
    EXPECT_GT(ink, pixels / 100) << "hardly anything drawn";
    EXPECT_LT(ink, pixels / 2) << "mostly dark: not the page";
    EXPECT_GT(colours.size(), 20u);
    EXPECT_GT(marks, 50u) << "no mark of the charts drawn";
    return dom;
  }

  // Opens a copy of the arena's page at a window width with a script that measures it, and
  // returns what the script found: "scroll W" when the page scrolls sideways (W its width),
  // "overlap A | B" for two texts drawn over each other, "letters NAME" for a name broken
  // within a word; nothing when all is well.
  std::string layout_faults(const Arena& arena, const std::string& page, int width) {
    std::string html = arena.read(page);
    const std::string probe = R"JS(<script>
addEventListener('load', () => {
  const faults = [];
  const doc = document.documentElement;
  if (doc.scrollWidth > innerWidth + 1) faults.push('scroll ' + doc.scrollWidth);
  // Boxes of every text: the lines of HTML text nodes, SVG text elements whole.
  const boxes = [];
  // A box that scrolls shows only what lies within it: the rest is out of sight.
  const seen = (r, element) => {
    const box = element.closest('.table-wrap, .pairs-wrap, .chart-box');
    if (!box) return r;
    const c = box.getBoundingClientRect();
    return {left: Math.max(r.left, c.left), right: Math.min(r.right, c.right),
            top: Math.max(r.top, c.top), bottom: Math.min(r.bottom, c.bottom)};
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node; (node = walker.nextNode());) {
    if (!node.textContent.trim()) continue;
    const parent = node.parentElement;
    if (parent.closest('svg')) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const line of range.getClientRects()) {
      const r = seen(line, parent);
      if (r.right - r.left > 0 && r.bottom - r.top > 0)
        boxes.push({r, text: node.textContent.trim()});
    }
  }
  for (const t of document.querySelectorAll('svg text')) {
    const r = seen(t.getBoundingClientRect(), t);
    if (r.right - r.left > 0 && r.bottom - r.top > 0) boxes.push({r, text: t.textContent});
  }
  boxes.sort((a, b) => a.r.top - b.r.top);
  const slack = 1.5;
  for (let i = 0; i < boxes.length && faults.length < 20; ++i)
    for (let j = i + 1; j < boxes.length && boxes[j].r.top < boxes[i].r.bottom - slack; ++j) {
      const a = boxes[i].r, b = boxes[j].r;
      if (a.left < b.right - slack && b.left < a.right - slack &&
          a.top < b.bottom - slack && b.top < a.bottom - slack)
        faults.push('overlap ' + boxes[i].text + ' | ' + boxes[j].text);
    }
  // Every chart's text at least 11 px as drawn: an SVG shrunk to fit would make it smaller.
  for (const t of document.querySelectorAll('svg text')) {
    const px = parseFloat(getComputedStyle(t).fontSize) * t.getScreenCTM().a;
    if (px < 10.99 && faults.length < 20) faults.push('small ' + t.textContent + ' ' + px);
  }
  // The efficiency beside the name, in sight without scrolling the table sideways.
  for (const row of document.querySelectorAll('.standings tbody tr')) {
    const wrap = row.closest('.table-wrap').getBoundingClientRect();
    if (row.cells[2].getBoundingClientRect().right > Math.min(innerWidth, wrap.right) + 0.5)
      faults.push('efficiency out of sight ' + row.cells[1].textContent);
  }
  // The pair table scrolled to its far corner keeps its header row and its names in sight.
  for (const wrap of document.querySelectorAll('.pairs-wrap')) {
    wrap.scrollTop = wrap.scrollHeight;
    wrap.scrollLeft = wrap.scrollWidth;
    const box = wrap.getBoundingClientRect();
    const head = wrap.querySelector('thead th:last-child').getBoundingClientRect();
    const rows = wrap.querySelectorAll('tbody th');
    const name = rows[rows.length - 1].getBoundingClientRect();
    if (head.top > box.top + 2 || head.bottom < box.top) faults.push('pairs header row scrolled away');
    if (name.left > box.left + 2 || name.right < box.left) faults.push('pairs names scrolled away');
    if (head.right > box.right + 2 || name.bottom > box.bottom + 2) faults.push('pairs corner unreached');
    wrap.scrollTop = 0;
    wrap.scrollLeft = 0;
  }
  // A name wraps only where it may: after a '/' or a '-'.
  for (const cell of document.querySelectorAll('td.name, .pairs tbody th')) {
    const range = document.createRange();
    range.selectNodeContents(cell);
    const lines = new Set([...range.getClientRects()].map(r => Math.round(r.top))).size;
    const breaks = (cell.textContent.match(/[\/-]/g) || []).length + 1;
    if (lines > breaks) faults.push('letters ' + cell.textContent);
  }
  const out = document.createElement('pre');
  out.id = 'layout-faults';
  out.textContent = '[' + faults.join('\n') + ']';
  document.body.appendChild(out);
});
</script>)JS";
    html.insert(html.rfind("</body>"), probe);
    const std::string probed = "probed-" + std::to_string(width) + "-" + page;
    arena.write(probed, html);
    const std::string dom_file = arena.path("probed-dom.html");
    EXPECT_TRUE(run_chromium(
        chromium_, arena, probed,
        "--window-size=" + std::to_string(width) + ",900 --virtual-time-budget=20000 --dump-dom",
        dom_file))
        << arena.read("chromium-errors.txt");
    const std::string dom = arena.read("probed-dom.html");
    const std::size_t at = dom.find("<pre id=\"layout-faults\">[");
    if (at == std::string::npos) return "no measurement";
    const std::size_t start = at + std::string("<pre id=\"layout-faults\">[").size();
    return dom.substr(start, dom.find("]</pre>", start) - start);
  }

  // The page at a phone's width and a desktop's: no sideways scrolling of the page (a table
  // scrolls in its own box), no text over text, no name broken letter by letter; a screenshot
  // of each kept as shot-WIDTH.png in the arena.
  void check_widths(const Arena& arena, const std::string& page = "scores.html") {
    for (int width : {390, 1280}) {
      SCOPED_TRACE(page + " at " + std::to_string(width) + " px");
      EXPECT_EQ(layout_faults(arena, page, width), "");
      EXPECT_TRUE(run_chromium(chromium_, arena, page,
                               "--window-size=" + std::to_string(width) + ",1400 --screenshot='" +
                                   arena.path("shot-" + std::to_string(width) + ".png") + "'",
                               "/dev/null"));
      if (const char* keep = std::getenv("VORLANE_KEEP_SHOTS"))
        fs::copy_file(arena.path("shot-" + std::to_string(width) + ".png"),
                      std::string(keep) + "/report-" + std::to_string(width) + ".png",
                      fs::copy_options::overwrite_existing);
    }
  }

  // Prints the arena's page to PDF as a reader would, and reads its pages' words back with
  // their boxes. The pair table runs on pages in blocks of columns: each page of it carries a
  // block's header row, its numbers in a run; the blocks together hold every column once, each
  // under it every robot's row; no word lies beyond the page's margins of 10 mm; its figures,
  // lines of wins, ties and losses and places are letters of 7 pt at least, the size of a page
  // printed whole rather than shrunk to fit. The interval chart, when its names are given,
  // lies on chart_pages pages, each with its scale above and below its rows, every name printed
  // once. Returns what it found wrong; nothing when all is well.
  std::string print_faults(const Arena& arena, const std::string& page, int robots,
                           const std::vector<std::string>& chart_names, int chart_pages = 1) {
    const std::string pdf = arena.path("printed.pdf");
    if (!run_chromium(chromium_, arena, page, "--no-pdf-header-footer --print-to-pdf='" + pdf + "'",
                      "/dev/null"))
      return "not printed: " + arena.read("chromium-errors.txt");
    const std::string command =
        "pdftotext -bbox -enc UTF-8 '" + pdf + "' '" + arena.path("printed.html") + "'";
    if (std::system(command.c_str()) != 0)
      return "pdftotext failed (Debian: apt-get install poppler-utils)";
    if (const char* keep = std::getenv("VORLANE_KEEP_SHOTS"))
      fs::copy_file(pdf, std::string(keep) + "/" + page + ".pdf",
                    fs::copy_options::overwrite_existing);
    const std::vector<PdfPage> pages = pdf_pages(arena.read("printed.html"));
    // Whether the word is digits up to end, and not empty.
    auto digits = [](const std::string& w, std::size_t end) {
      return end > 0 && end <= w.size() && w.find_first_not_of("0123456789") >= end;
    };
    std::string faults;
    std::map<std::pair<int, int>, std::set<int>> blocks;  // columns a to b: the rows under them
    bool in_table = false, in_chart = false;
    int chart_sheets = 0;
    std::map<std::string, int> names_left;  // each chart name: the times it was printed
    for (const std::string& name : chart_names) names_left[name] = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      const PdfPage& sheet = pages[p];
      const std::string where = " on page " + std::to_string(p + 1);
      std::string text;
      for (const PdfWord& word : sheet.words) text += " " + word.text;
      text += " ";
      if (text.find(" Chi batte chi ") != std::string::npos) in_table = true;
      if (text.find(" Efficienza e intervallo al 95 % ") != std::string::npos) {
        in_table = false;
        in_chart = true;
      }
      if (text.find(" Efficienza durante il torneo ") != std::string::npos) in_chart = false;
      if (in_chart) {
        ++chart_sheets;
        // The scale's ticks, above the rows and below them: each twice (a rank may be a third).
        std::map<std::string, int> ticks = {{"0", 0},  {"20", 0}, {"40", 0},
                                            {"60", 0}, {"80", 0}, {"100", 0}};
        for (const PdfWord& word : sheet.words) {
          if (ticks.count(word.text)) ++ticks[word.text];
          if (names_left.count(word.text)) ++names_left[word.text];
        }
        for (const auto& [tick, times] : ticks)
          if (times < 2) faults += "chart without its scale above and below" + where + "\n";
      }
      if (!in_table) continue;
      // The rows' places, "12.", and above the first of them the header row's numbers, the
      // longest line of numbers alone (a note above may hold one).
      std::set<int> places;
      double first_row = 1e9;
      for (const PdfWord& word : sheet.words)
        if (digits(word.text, word.text.size() - 1) && word.text.back() == '.') {
          places.insert(std::stoi(word.text));
          first_row = std::min(first_row, word.top);
        }
      if (places.empty()) continue;
      std::map<long, std::map<double, int>> lines;  // by height on the page, from the left
      for (const PdfWord& word : sheet.words)
        if (digits(word.text, word.text.size()) && word.bottom <= first_row)
          lines[std::lround(word.top)][word.left] = std::stoi(word.text);
      std::vector<int> header;
      for (const auto& [top, numbers] : lines)
        if (numbers.size() > header.size()) {
          header.clear();
          for (const auto& [left, number] : numbers) header.push_back(number);
        }
      bool run = !header.empty();
      for (std::size_t i = 1; i < header.size(); ++i) run = run && header[i] == header[i - 1] + 1;
      if (!run) {
        faults += "no header row of numbers in a run" + where + "\n";
        continue;
      }
      blocks[{header.front(), header.back()}].insert(places.begin(), places.end());
      bool small_letters = false;
      for (const PdfWord& word : sheet.words) {
        const double margin = 10 / 25.4 * 72 - 0.5;
        if (word.left < margin || word.right > sheet.width - margin || word.top < margin ||
            word.bottom > sheet.height - margin)
          faults += "beyond the margins: " + word.text + where + "\n";
        const bool upright = word.right - word.left > 0.6 * (word.bottom - word.top);
        const bool figure = word.text.find_first_not_of("0123456789-.") == std::string::npos;
        const double points = (word.bottom - word.top) / kBoxPerPoint;
        if (upright && figure && points < 7 - 0.1 && !small_letters) {
          faults += "letters of " + std::to_string(points) + " pt: " + word.text + where + "\n";
          small_letters = true;  // once a page is enough
        }
      }
      if (faults.size() > 2000) break;
    }
    int next = 1;
    for (const auto& [columns, rows] : blocks) {
      if (columns.first != next)
        faults += "columns " + std::to_string(next) + " to " + std::to_string(columns.first - 1) +
                  " not printed in a block of their own\n";
      next = columns.second + 1;
      for (int row = 1; row <= robots; ++row)
        if (!rows.count(row))
          faults += "row " + std::to_string(row) + " not printed under columns " +
                    std::to_string(columns.first) + " to " + std::to_string(columns.second) + "\n";
    }
    if (robots > 0 && next != robots + 1)
      faults += "columns from " + std::to_string(next) + " not printed\n";
    if (!chart_names.empty() && chart_sheets != chart_pages)
      faults += "chart on " + std::to_string(chart_sheets) + " pages\n";
    for (const auto& [name, times] : names_left)
      if (times != 1)
        faults += "chart name " + name + " printed " + std::to_string(times) + " times\n";
    return faults;
  }

  std::string chromium_;
};

TEST_F(ReportRender, SixRobotsWithNamesToEscape) {
  Arena arena;
  const std::vector<std::string> names = {"<i>&x.r", "q\"'.r",   "tank.r",
                                          "wall.r",  "rabbit.r", "caf\xc3\xa9.r"};
  const std::vector<std::vector<int>> strengths = {{3, 1}, {2, 2}, {1, 3}, {2}, {1}, {1, 2, 3}};
  for (std::size_t i = 0; i < names.size(); ++i) arena.robot(names[i], strengths[i]);
  arena.write("rob.txt", command_file(10, names, "M=2\nO\n"));  // in generation order
  RunResult run = run_vorlane(arena, {});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string dom = render_and_check(arena, 6,
                                           {"Modalit\u00e0 quattro robot per incontro", "Robot 6",
                                            "Incontri 15 su 15", "Partite per incontro 10"},
                                           1600);
  // Standings after encounters 2, 4, ..., 14 and the final ones after 15: 8 points a line,
  // but 7 for the sixth robot, whose first encounter is the third.
  const std::string trend = "class=\"trend\" points=\"";
  std::multiset<std::size_t> points_per_line;
  for (std::size_t at = dom.find(trend); at != std::string::npos; at = dom.find(trend, at + 1)) {
    const std::size_t start = at + trend.size();
    points_per_line.insert(count(dom.substr(start, dom.find('"', start) - start), ","));
  }
  EXPECT_EQ(points_per_line, (std::multiset<std::size_t>{7, 8, 8, 8, 8, 8}));
  // The names reached the page as text, never as markup.
  EXPECT_EQ(dom.find("<i>"), std::string::npos);
  EXPECT_NE(page_text(dom).find(" <i>&x.r "), std::string::npos);
  EXPECT_NE(page_text(dom).find(" q\"'.r "), std::string::npos);
  check_widths(arena);
  // Names of unlike lengths above the columns' numbers, which stay on one line.
  EXPECT_EQ(print_faults(arena, "scores.html", 6, names), "");
}

TEST_F(ReportRender, FiftyRobotsInFolderReadAtEveryWidth) {
  Arena arena;
  std::vector<std::string> names;
  fs::create_directories(arena.path("concorso-primavera/iscritti"));
  for (int i = 0; i < 50; ++i) {
    std::string name = "concorso-primavera/iscritti/r" + std::to_string(100 + i).substr(1) + ".r";
    arena.robot(name, {i % 7, (i * 3) % 5, i % 4});
    names.push_back(name);
  }
  arena.write("rob.txt", command_file(2, names, "M=50\n"));
  RunResult run = run_vorlane(arena, {"-f", "-j=4"});
  ASSERT_EQ(run.status, 0) << run.out.substr(0, 2000);
  EXPECT_NE(arena.read("scores.html").find("<table class=\"pairs\">"), std::string::npos);
  check_widths(arena);
  std::vector<std::string> labels;
  for (int i = 0; i < 50; ++i) labels.push_back("r" + std::to_string(100 + i).substr(1) + ".r");
  EXPECT_EQ(print_faults(arena, "scores.html", 50, labels), "");
}

TEST_F(ReportRender, TwoHundredFiftySixRobotsStayReadable) {
  Arena arena;
  std::vector<std::string> names;
  for (int i = 0; i < 256; ++i) {
    std::string name = "r" + std::to_string(1000 + i).substr(1) + ".r";
    arena.robot(name, {i % 17, (i * 7) % 13, i % 5});
    names.push_back(name);
  }
  // Face to face, every encounter holding one of the first 16 robots: 3960 encounters.
  arena.write("rob.txt", command_file(2, names, "M=40\n"));
  RunResult run = run_vorlane(arena, {"-f", "-l=16", "-j=4"});
  ASSERT_EQ(run.status, 0) << run.out.substr(0, 2000);
  const std::string dom = render_and_check(arena, 256,
                                           {"Face2Face: due robot per incontro", "Robot 256",
                                            "Incontri 3960 su 3960", "Partite per incontro 2"},
                                           16000);  // down to the last chart
  // The charts are drawn at their own size, not shrunk to fit: every label keeps 12 px letters
  // on rows 18 px apart, and the efficiency chart grows with the roster.
  const std::string chart = dom.substr(dom.find("<svg class=\"chart\""));
  const std::string opening = chart.substr(0, chart.find('>'));
  const int height = 2 + 256 * 18 + 22;
  EXPECT_NE(opening.find("width=\"960\" height=\"" + std::to_string(height) +
                         "\" viewBox=\"0 0 960 " + std::to_string(height) + "\""),
            std::string::npos)
      << opening;
  EXPECT_EQ(count(dom, "<svg class=\"panel\" width=\"228\" height=\"112\" viewBox=\"0 0 228 112\""),
            256u);
  check_widths(arena);
  check_widths(arena, "scores-pairs.html");
  // What a page of 256 robots weighs, bounded: a cell every pair, but no hover text in each.
  EXPECT_LT(fs::file_size(arena.path("scores.html")), 1000000u);        // 0.70 MB
  EXPECT_LT(fs::file_size(arena.path("scores-pairs.html")), 2500000u);  // 1.88 MB
  EXPECT_EQ(print_faults(arena, "scores-pairs.html", 256, {}), "");
  // The standings' page, its pair table elsewhere, and its interval chart in five blocks of rows.
  EXPECT_EQ(print_faults(arena, "scores.html", 0, names, 5), "");
}

}  // namespace
