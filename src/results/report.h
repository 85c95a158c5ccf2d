#pragma once
// The report of the final results: scores.html, one self-contained page (inline CSS and SVG,
// no script, nothing fetched) with the tournament's figures, the standings with each robot's
// 95 % interval and two charts; and scores.csv, the same standings one row per robot.
//
// scores.csv: UTF-8 with a byte-order mark, a header row, then one row per robot in the order of
// scores.txt, fields
//   pos,robot,partite,vinte,patte,eff,eff_min_95,eff_max_95,davanti
// pos the shared rank (empty for a robot without games), the robot's name always in double
// quotes (a quote inside doubled, a leading ' before what a spreadsheet would run as a formula),
// numbers with a decimal point and two decimals (eff more where two would show robots of
// different ranks alike; davanti, the likelihood of being ahead of the next row's robot, one,
// or "> 99.9" and "< 0.1" at the ends), the efficiency fields empty for a robot without games;
// the interval and the likelihood empty too with repeat runs whose engine seeds from its clock,
// which may play the same matches again; LF line ends.
#include <cstdint>
#include <string>

#include "record/tournament.h"
#include "results/report_text.h"

/// Encounters done in the whole tournament at the final results: all of them, or those up to
/// the one after which Q was pressed.
uint32_t encounters_done(const Tournament& t);
/// A likelihood of 0 to 1 in percent with one decimal, "> 99.9" or "< 0.1" short of certainty;
/// empty for a negative one (none).
std::string likelihood_percent(double likelihood);
/// The text of scores.csv.
std::string report_csv(const Tournament& t);
/// The text of scores.html.
std::string report_html(const Tournament& t, const ModeProfile& profile);
/// The text of scores.html while the tournament runs, written at calendar time now: marked as
/// in progress, with the progress figures, refreshed by the browser every 30 seconds.
std::string live_report_html(const Tournament& t, const ModeProfile& profile, int64_t now);
/// What the page written at a stop tells beside the standings.
struct StopNote {
  uint32_t done = 0;   // encounters done of the whole tournament
  uint32_t whole = 0;  //   and all of them
  std::string what;    // what stopped it, a phrase
  std::string resume;  // how it resumes, a sentence
};
/// The text of scores.html after a stop at calendar time now: the standings so far, what
/// stopped the tournament, when, the encounters done and how it resumes; never refreshed.
std::string stopped_report_html(const Tournament& t, const ModeProfile& profile, int64_t now,
                                const StopNote& stop);
/// At a stop: writes that page over the live one (and the pair page without its refresh),
/// when a live page is there; quietly, as the live page.
void write_stopped_report(const Tournament& t, const ModeProfile& profile, const StopNote& stop);
/// The text of scores-pairs.html, the pair table of a large roster.
std::string pairs_page_html(const Tournament& t, const ModeProfile& profile);
/// Writes scores.html, scores.csv, scores-pairs.csv and for a large roster scores-pairs.html,
/// each safely (a temporary file renamed over the name);
/// a file that cannot be written is reported on the screen and left as it was, and the
/// tournament ends as it would have.
void write_report(const Tournament& t, const ModeProfile& profile);
/// The least time between two live pages.
constexpr uint64_t kLiveReportMs = 10000;
/// At a standings update: writes the live scores.html (and scores-pairs.html) whole, unless
/// one was written less than kLiveReportMs ago; a page that cannot be written is let be.
void write_live_report_if_due(Tournament& t, const ModeProfile& profile);
