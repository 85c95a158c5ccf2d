#pragma once
// The report of the final results: scores.html, one self-contained page (inline CSS and SVG,
// no script, nothing fetched) with the tournament's figures, the standings with each robot's
// 95 % interval and two charts; and scores.csv, the same standings one row per robot.
//
// scores.csv: UTF-8 with a byte-order mark, a header row, then one row per robot in the order of
// scores.txt, fields
//   pos,robot,partite,vinte,patte,eff,eff_min_95,eff_max_95,davanti
// pos the shared rank, the robot's name always in double quotes (a quote inside doubled, a
// leading ' before what a spreadsheet would run as a formula), numbers with a decimal point and
// two decimals (davanti, the likelihood of being ahead of the next row's robot, one), the
// efficiency fields empty for a robot without games; LF line ends.
#include <cstdint>
#include <string>

#include "record/tournament.h"

/// A robot's name as the report shows it: the roster name less its one trailing space.
std::string report_name(const std::string& roster_name);
/// Text made safe inside HTML elements and quoted attributes; bytes that are not UTF-8 are
/// read as Latin-1, control characters become U+FFFD.
std::string html_escape(const std::string& text);
/// A CSV field in double quotes, any double quote inside doubled, a leading ' before a first
/// character that would make a spreadsheet run the field as a formula.
std::string csv_quoted(const std::string& text);
/// Encounters done in the whole tournament at the final results: all of them, or those up to
/// the one after which Q was pressed.
uint32_t encounters_done(const Tournament& t);
/// The text of scores.csv.
std::string report_csv(const Tournament& t);
/// The text of scores.html.
std::string report_html(const Tournament& t, const ModeProfile& profile);
/// Writes scores.html and scores.csv, each safely (a temporary file renamed over the name);
/// a file that cannot be written is reported on the screen and left as it was, and the
/// tournament ends as it would have.
void write_report(const Tournament& t, const ModeProfile& profile);
