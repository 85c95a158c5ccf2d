#include "results/report_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "record/tournament.h"

std::size_t utf8_length(const std::string& text, std::size_t i) {
  // Past the end this reads 0, which no continuation check accepts, so a sequence cut short gives
  // 0.
  auto byte = [&](std::size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  auto follows = [&](std::size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // E0 followed by 80 to 9F would be an overlong form, ED followed by A0 to BF a surrogate.
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return byte(1) >= low && byte(1) <= high && follows(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 followed by less than 90 is overlong; F4 followed by more than 8F passes U+10FFFF.
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return byte(1) >= low && byte(1) <= high && follows(2) && follows(3) ? 4 : 0;
  }
  return 0;
}

std::string report_name(const std::string& roster_name) { return robot_file(roster_name); }

std::string html_escape(const std::string& text) {
  // Most texts of a page are plain printable ASCII, which goes out as it is.
  if (std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
      }))
    return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c >= 0x80 ? utf8_length(text, i) : 1;
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '\'')
      out += "&#39;";
    else if (c < 0x20 || c == 0x7F)
      out += "\uFFFD";
    else if (c < 0x80 || length > 0)
      out.append(text, i, std::max<std::size_t>(length, 1));
    else
      out += "&#" + std::to_string(c) + ';';
    i += std::max<std::size_t>(length, 1);
  }
  return out;
}

std::string csv_quoted(const std::string& text) {
  std::string out = "\"";
  // A spreadsheet takes a field that begins so for a formula: the quote makes it text. It eats
  // one leading quote too, so a name that has one of its own gets another, and '=x.r stays
  // apart from =x.r.
  if (!text.empty() && std::strchr("=+-@\t\r'", text[0])) out += '\'';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string html_breakable(const std::string& text) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '/' || text[i] == '-') {
      // Each piece is escaped before the tag is added, so the tag stays markup; cutting after an
      // ASCII byte cannot split a UTF-8 sequence.
      out += html_escape(text.substr(from, i + 1 - from)) + "<wbr>";
      from = i + 1;
    }
  return out + html_escape(text.substr(from));
}

namespace {

// Width of a character in ems of a sans-serif face such as DejaVu Sans, on the wide side, so
// that a label measured with it fits; characters outside ASCII count as wide letters.
double character_ems(unsigned char c) {
  if (c >= 0x80) return 0.72;
  if (std::strchr("iljtfI.,:;'!|/ ()[]-", c)) return 0.4;
  if (std::strchr("mwMW", c)) return 0.98;
  if (c >= 'A' && c <= 'Z') return 0.74;
  return 0.64;
}

// The end of a name from its k-th last '/' on (that '/' left out); the whole name when it has
// fewer.
std::string path_end(const std::string& name, int k) {
  std::size_t at = name.size();
  for (int i = 0; i < k; ++i) {
    if (at == 0) return name;
    at = name.rfind('/', at - 1);
    if (at == std::string::npos) return name;
  }
  return name.substr(at + 1);
}

}  // namespace

double text_width(const std::string& text, double px) {
  double ems = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_length(text, i);
    ems += character_ems(static_cast<unsigned char>(text[i]));
    i += length ? length : 1;
  }
  return ems * px;
}

std::vector<std::string> chart_names(const Tournament& t, const std::vector<int>& order) {
  std::vector<std::string> names, labels;
  for (int r : order) names.push_back(report_name(t.roster[r]));
  for (const std::string& name : names) {
    std::string label = path_end(name, 1);
    for (int k = 2; label != name; ++k) {
      bool alike = false;
      for (const std::string& other : names)
        alike = alike || (other != name && path_end(other, k - 1) == label);
      if (!alike) break;
      label = path_end(name, k);
    }
    labels.push_back(label);
  }
  return labels;
}

std::string chart_label(const std::string& text, double width, double px) {
  if (text_width(text, px) <= width) return text;
  const double room = width - text_width("\u2026", px);
  std::size_t i = 0;
  while (i < text.size() && text_width(text.substr(i), px) > room) {
    const std::size_t length = utf8_length(text, i);
    i += length ? length : 1;
  }
  return "\u2026" + text.substr(i);
}
