#pragma once
// Text as the report's files hold it: robot names, HTML and CSV fields, and the room a label
// takes in the charts and the pair table.
#include <cstddef>
#include <string>
#include <vector>

#include "record/tournament.h"

/// A robot's name as the report shows it: the roster name less its one trailing space.
std::string report_name(const std::string& roster_name);
/// Bytes of the well-formed UTF-8 sequence of two or more bytes at text[i]; 0 when there is
/// none there.
std::size_t utf8_length(const std::string& text, std::size_t i);
/// Text made safe inside HTML elements and quoted attributes; bytes that are not UTF-8 are
/// read as Latin-1, control characters become U+FFFD.
std::string html_escape(const std::string& text);
/// A CSV field in double quotes, any double quote inside doubled, a leading ' before a first
/// character that would make a spreadsheet run the field as a formula, or before a ' of its own.
std::string csv_quoted(const std::string& text);
/// A name made safe for HTML as html_escape does, with a break allowed after every '/' and
/// '-', so that a long name wraps there and never letter by letter.
std::string html_breakable(const std::string& text);
/// Width of text in pixels at a font size of px, in a sans-serif face such as DejaVu Sans, on
/// the wide side, so that a label measured with it fits.
double text_width(const std::string& text, double px);
/// What the charts and the pair table's columns call each robot of order: its file name, or
/// where two robots of different folders share it (d1/same.r, d2/same.r), the shortest end of
/// the path that tells it apart.
std::vector<std::string> chart_names(const Tournament& t, const std::vector<int>& order);
/// A label of text within width pixels at a font size of px: when wider, its last characters
/// after a "…", so that the part that tells the robots of one folder apart stays.
std::string chart_label(const std::string& text, double width, double px);
