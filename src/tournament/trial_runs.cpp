#include "tournament/trial_runs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "engine/dos_names.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/error_reason.h"
#include "platform/files.h"
#include "platform/run_folder.h"
#include "platform/translation.h"
#include "record/fatal_stop.h"
#include "results/capture.h"
#include "results/progress.h"
#include "tournament/roster_check.h"

EngineRun trial_run(const Tournament& t, const ModeProfile& profile,
                    const std::vector<uint8_t>& seats, uint64_t number) {
  EngineRun run =
      seated_run(engine_base(profile, 1, kTrialCycleLimit), t, seats.data(), seats.size());
  run.environment = engine_environment(t.seed, number);
  return run;
}

EngineRun compile_run(const Tournament& t, int robot, uint64_t number) {
  const uint8_t seat = static_cast<uint8_t>(robot);
  EngineRun run = seated_run("c<nul>L -c ", t, &seat, 1);
  run.environment = engine_environment(t.seed, number);
  return run;
}

namespace {

// What a refusal quotes of a compile run: the lines, and the width of each.
constexpr std::size_t kMostWords = 6;
constexpr std::size_t kWordsWidth = 72;

// The line from start to end of text, line end and trailing blanks gone, tabs as blanks and
// other control bytes as '?', cut to kWordsWidth.
std::string shown_line(const std::string& text, std::size_t start, std::size_t end) {
  std::string line;
  for (std::size_t i = start; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') continue;
    line += c == '\t' ? ' ' : c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
  }
  line.erase(line.find_last_not_of(' ') + 1);
  if (line.size() > kWordsWidth) line.replace(kWordsWidth - 3, std::string::npos, "...");
  return line;
}

// The engines begin what they say of a robot's compilation with "** " ("** Error ** syntax
// error", "** Error: instruction space exceeded!", "** Robot disqualified!"); their own
// traces ("**reset_comp**") have no blank after the stars.
bool is_verdict(const std::string& line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first != std::string::npos && line.compare(first, 3, "** ") == 0;
}

// A line of blanks and one caret: the engine's pointer at the error in the source line above.
bool is_caret(const std::string& line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first != std::string::npos && line[first] == '^' && first + 1 == line.size();
}

}  // namespace

std::vector<std::string> compile_words(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = shown_line(text, start, end);
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  std::vector<std::string> words;
  for (std::size_t i = 0; i < lines.size() && words.size() < kMostWords; ++i) {
    if (!is_verdict(lines[i])) continue;
    if (i >= 2 && is_caret(lines[i - 1]) && words.size() + 3 <= kMostWords)
      words.insert(words.end(), {lines[i - 2], lines[i - 1]});
    words.push_back(lines[i]);
  }
  if (words.empty()) {
    // No verdict: the listing's end, which says what the engine made of the robot.
    constexpr std::size_t kLastLines = 3;
    const std::size_t from = lines.size() > kLastLines ? lines.size() - kLastLines : 0;
    words.assign(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
  }
  // The source line and its caret keep their columns; the others lose their indent.
  for (std::size_t i = 0; i < words.size(); ++i)
    if (!is_caret(words[i]) && (i + 1 == words.size() || !is_caret(words[i + 1])))
      words[i].erase(0, words[i].find_first_not_of(' '));
  return words;
}

std::vector<std::vector<uint8_t>> trial_groups(int robot_count, int group_size) {
  std::vector<std::vector<uint8_t>> groups;
  if (robot_count < group_size) return groups;  // no encounter to run
  for (int first = 0; first < robot_count; first += group_size) {
    std::vector<uint8_t> group;
    for (int i = first; i < first + group_size && i < robot_count; ++i)
      group.push_back(static_cast<uint8_t>(i));
    for (int i = 0; group.size() < static_cast<std::size_t>(group_size); ++i)
      group.push_back(static_cast<uint8_t>(i));  // the first robots, none of this group's
    groups.push_back(std::move(group));
  }
  return groups;
}

namespace {

/// The run number the first trial run is told: far beyond any of the tournament's own, which
/// count from 0, so that no trial run is ever taken for one of them.
constexpr uint64_t kFirstTrialRunNumber = uint64_t{1} << 62;

/// What one trial run showed.
struct TrialResult {
  bool ended = false;             // the engine started and ran to its end within the time limit
  std::vector<bool> shown;        // for each seat: its robot is among the results
  std::vector<std::string> said;  // the capture's last lines, when it showed no robot at all
};

/// The line on a terminal's last row that tells how far the trial has come.
struct TrialProgress {
  std::size_t done = 0;   // runs ended, or given up
  std::size_t total = 0;  // runs ended and to come
  uint64_t drawn_ms = 0;  // when the line was last drawn
  int row = 0;            // the row it stands on; 0 while none does
  ~TrialProgress() {
    if (row != 0) erase_status_line(row);  // gone as the trial ends, whichever way
  }
};

// The line is drawn again after a run once this long has passed, as the encounters' line is.
constexpr uint64_t kRedrawAfterMs = 250;

void draw_progress(TrialProgress& progress, bool at_once) {
  if (!screen_is_terminal()) return;
  const uint64_t now = monotonic_ms();
  if (!at_once && now - progress.drawn_ms < kRedrawAfterMs) return;
  const ScreenSize size = screen_size();
  if (progress.row != 0 && progress.row != size.rows) erase_status_line(progress.row);
  char text[160];
  std::snprintf(text, sizeof text, tr("Prova dei robot con il motore: esecuzioni %zu su %zu"),
                progress.done, progress.total);
  show_status_line(size.rows, fit_to_columns(text, size.columns));
  progress.row = size.rows;
  progress.drawn_ms = now;
}

/// Called as a run ends: its index, its capture's name, the capture open for reading (or -1:
/// by its name) and how its engine ended.
using RunTaken = std::function<void(std::size_t, const std::string&, int, const ProgramEnding&)>;

/// Runs runs, told the numbers from number on (counted on for the next call), up to
/// t.parallel_runs at once, each into a capture of folder named by its number less the first;
/// taken reads each as it ends. A run that cannot start, or that outlives the time limit, is
/// not taken.
void run_all(Tournament& t, EngineRunner& runner, const std::string& folder,
             const std::vector<EngineRun>& runs, uint64_t& number, TrialProgress& progress,
             const RunTaken& taken) {
  struct UnderWay {
    RunHandle handle;
    std::size_t index;
    std::string capture;
    uint64_t started_ms;
  };
  progress.total += runs.size();
  draw_progress(progress, true);
  const std::size_t width = static_cast<std::size_t>(std::max(1, t.parallel_runs));
  const uint64_t limit_ms =
      static_cast<uint64_t>(run_time_limit(t, runner.runs_dos_engine())) * 1000u;
  std::vector<UnderWay> under_way;
  std::size_t next = 0;
  while (next < runs.size() || !under_way.empty()) {
    while (next < runs.size() && under_way.size() < width) {
      const std::size_t i = next++;
      const std::string capture = folder + "/" + std::to_string(number++ - kFirstTrialRunNumber);
      RunHandle handle = 0;
      // A line too long, or an engine that cannot start, is the first encounter's to tell.
      if (run_fits(runs[i], runner.runs_dos_engine()) &&
          runner.start(runs[i], capture, handle) == 0)
        under_way.push_back({handle, i, capture, monotonic_ms()});
      else
        ++progress.done;
    }
    if (under_way.empty()) break;
    uint64_t deadline = kNoDeadline;
    if (limit_ms != 0)
      for (const UnderWay& run : under_way)
        deadline = std::min(deadline, run.started_ms + limit_ms);
    const RunHandle ended = runner.wait_any(deadline);
    if (ended == kNoRunEnded) {
      // A hung engine says nothing of the robots: the tournament's own time limit tells it.
      runner.stop_all();
      progress.done += under_way.size();
      under_way.clear();
      continue;
    }
    const auto found = std::find_if(under_way.begin(), under_way.end(),
                                    [&](const UnderWay& run) { return run.handle == ended; });
    if (found == under_way.end()) continue;
    const UnderWay run = *found;
    under_way.erase(found);
    const int fd = runner.take_capture(ended);
    taken(run.index, run.capture, fd, runner.ending(ended));
    ++progress.done;
    draw_progress(progress, false);
  }
}

/// The end of a capture: its last 16 KiB at most; "" when it cannot be read.
std::string capture_end(const std::string& capture, int fd) {
  constexpr std::size_t kMost = 16 * 1024;
  InputFile file(capture, fd);
  std::string text;
  char buffer[8192];
  for (long got; file.is_open() && (got = file.read(buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > 2 * kMost) text.erase(0, text.size() - kMost);
  }
  if (text.size() > kMost) text.erase(0, text.size() - kMost);
  return text;
}

/// The trial runs of groups (run_all), and in the same round the compile runs of the robots
/// listed: what the engine says of each into words (compile_words), in the order of listed.
std::vector<TrialResult> run_groups(Tournament& t, const ModeProfile& profile, EngineRunner& runner,
                                    const std::string& folder,
                                    const std::vector<std::vector<uint8_t>>& groups,
                                    uint64_t& number, TrialProgress& progress,
                                    const std::vector<int>& listed = {},
                                    std::vector<std::vector<std::string>>* words = nullptr) {
  std::vector<EngineRun> runs;
  for (std::size_t g = 0; g < groups.size(); ++g)
    runs.push_back(trial_run(t, profile, groups[g], number + g));
  for (std::size_t k = 0; k < listed.size(); ++k)
    runs.push_back(compile_run(t, listed[k], number + groups.size() + k));
  if (words) words->assign(listed.size(), {});
  std::vector<TrialResult> results(groups.size());
  run_all(t, runner, folder, runs, number, progress,
          [&](std::size_t g, const std::string& capture, int fd, const ProgramEnding& ending) {
            if (g >= groups.size()) {
              (*words)[g - groups.size()] = compile_words(capture_end(capture, fd));
              return;
            }
            const std::vector<uint8_t>& seats = groups[g];
            RunReport report = read_run(t, profile, seats, capture, fd, ending);
            TrialResult& result = results[g];
            result.ended = true;
            // A robot that does not compile moves the later ones up a seat: a robot counts as
            // shown wherever its name comes.
            for (const uint8_t seat : seats)
              result.shown.push_back(
                  std::any_of(report.results.begin(), report.results.end(),
                              [&](const SeatResult& r) { return shows_robot(r, t.roster[seat]); }));
            if (std::none_of(result.shown.begin(), result.shown.end(), [](bool b) { return b; }))
              result.said = std::move(report.last_lines);
          });
  return results;
}

/// A robot refused, and what the engine says of it.
struct Refusal {
  int robot;
  std::vector<std::string> words;
};

/// The robots the trial runs do not show, each with what the engine says of it.
std::vector<Refusal> trial_refusals(Tournament& t, const ModeProfile& profile, EngineRunner& runner,
                                    const std::string& folder,
                                    const std::vector<std::vector<uint8_t>>& groups) {
  const int g = profile.group_size;
  TrialProgress progress;
  uint64_t number = kFirstTrialRunNumber;
  const std::vector<TrialResult> first =
      run_groups(t, profile, runner, folder, groups, number, progress);

  // Shown once: it compiles. Every other robot whose run ended goes again, beside robots
  // that were shown, so that a robot is never blamed for its neighbours. The first robots sit
  // twice when the last group is filled up: shown in either run counts.
  std::vector<int> good;
  std::vector<int> doubtful;
  const auto is_good = [&](int robot) {
    return std::find(good.begin(), good.end(), robot) != good.end();
  };
  for (std::size_t k = 0; k < groups.size(); ++k)
    for (std::size_t s = 0; s < groups[k].size(); ++s)
      if (first[k].ended && first[k].shown[s] && !is_good(groups[k][s]))
        good.push_back(groups[k][s]);
  for (std::size_t k = 0; k < groups.size(); ++k)
    for (std::size_t s = 0; s < groups[k].size(); ++s) {
      const int robot = groups[k][s];
      if (first[k].ended && !is_good(robot) &&
          std::find(doubtful.begin(), doubtful.end(), robot) == doubtful.end())
        doubtful.push_back(robot);
    }
  // No robot shown at all says nothing of the robots: the engine itself fails (prints
  // nothing, or no results), and the first encounter tells how.
  if (doubtful.empty() || good.empty()) return {};

  std::vector<std::vector<uint8_t>> again;
  for (const int robot : doubtful) {
    std::vector<uint8_t> seats = {static_cast<uint8_t>(robot)};
    for (int s = 1; s < g; ++s)
      seats.push_back(static_cast<uint8_t>(good[static_cast<std::size_t>(s - 1) % good.size()]));
    again.push_back(std::move(seats));
  }
  // Each one is compiled alone in the same round, for what the engine says of the robots
  // refused: a round of its own would cost a DOSBox's start more.
  std::vector<std::vector<std::string>> words;
  const std::vector<TrialResult> second =
      run_groups(t, profile, runner, folder, again, number, progress, doubtful, &words);
  std::vector<Refusal> refused;
  for (std::size_t k = 0; k < again.size(); ++k)
    if (second[k].ended && !second[k].shown[0])
      refused.push_back({doubtful[k], words[k].empty() ? second[k].said : words[k]});
  return refused;
}

}  // namespace

void run_trial(Tournament& t, const ModeProfile& profile, EngineRunner& runner) {
  const std::vector<std::vector<uint8_t>> groups = trial_groups(t.robot_count, profile.group_size);
  if (groups.empty()) return;
  OwnedRunFolder folder;  // removed on every way out
  int error = 0;
  folder.name = create_run_folder(error);
  if (folder.name.empty()) {
    std::printf(tr("Impossibile creare la cartella di lavoro per la prova dei robot: %s\n"),
                error_reason(error).c_str());
    abort_tournament(t);
  }
  std::vector<Refusal> refused;
  try {
    refused = trial_refusals(t, profile, runner, folder.name, groups);
  } catch (const EngineRunnersLost&) {
    return;  // no worker left to run the engine: the encounters say so, and save
  } catch (const EngineRunnersNotReady&) {
    return;
  }
  if (refused.empty()) return;
  std::fputs(
      tr("Questi robot non hanno superato la prova con il motore fatta prima del primo incontro:\n"
         "il motore non ne ha dato i risultati, di solito perche' non compilano.\n"),
      stdout);
  std::vector<std::string> lines;
  std::string wordless;  // the first robot the engine said nothing of
  for (const Refusal& refusal : refused) {
    std::string line = robot_file(t.roster[refusal.robot]);
    if (!refusal.words.empty()) line += tr("\n      il motore ha scritto:");
    for (const std::string& said : refusal.words) line += "\n        " + said;
    if (refusal.words.empty() && wordless.empty()) wordless = robot_file(t.roster[refusal.robot]);
    lines.push_back(std::move(line));
  }
  // Its compile run did not end, or the engine printed nothing: by hand, with its listing.
  if (!wordless.empty() && runner.runs_dos_engine())
    std::printf(tr("Per vedere a mano che cosa dice il motore di %s:\n"
                   "  dosbox -c \"mount c .\" -c c: -c \"crobots.exe -c %s\"\n"),
                wordless.c_str(), dos_path(wordless).c_str());
  else if (!wordless.empty())
    std::printf(tr("Per vedere a mano che cosa dice il motore di %s:\n  ./crobots.exe -c %s\n"),
                wordless.c_str(), wordless.c_str());
  std::fputs(tr("Corretti o tolti questi robot il torneo puo' partire (-n salta la prova):\n"),
             stdout);
  refuse_start(t, lines);
}
