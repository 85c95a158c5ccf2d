#include "results/report_text.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "record/tournament.h"

std::size_t utf8_length(const std::string& text, std::size_t i) {
  auto byte = [&](std::size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  auto follows = [&](std::size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return byte(1) >= low && byte(1) <= high && follows(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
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
  // A spreadsheet takes a field that begins so for a formula: the quote makes it text.
  if (!text.empty() && std::strchr("=+-@\t\r", text[0])) out += '\'';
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
      out += html_escape(text.substr(from, i + 1 - from)) + "<wbr>";
      from = i + 1;
    }
  return out + html_escape(text.substr(from));
}
