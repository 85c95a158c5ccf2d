#include "tournament/trial_runs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/run_folder.h"
#include "platform/translation.h"
#include "record/fatal_stop.h"
#include "results/capture.h"
#include "tournament/roster_check.h"

EngineRun trial_run(const Tournament& t, const ModeProfile& profile,
                    const std::vector<uint8_t>& seats, uint64_t number) {
  EngineRun run =
      seated_run(engine_base(profile, 1, kTrialCycleLimit), t, seats.data(), seats.size());
  run.environment = engine_environment(t.seed, number);
  return run;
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

/// The trial runs of groups, up to width at once, each into a capture of folder named by its
/// number; number counts them on from one call to the next.
std::vector<TrialResult> run_groups(Tournament& t, const ModeProfile& profile, EngineRunner& runner,
                                    const std::string& folder,
                                    const std::vector<std::vector<uint8_t>>& groups,
                                    uint64_t& number) {
  struct UnderWay {
    RunHandle handle;
    std::size_t group;
    std::string capture;
    uint64_t started_ms;
  };
  std::vector<TrialResult> results(groups.size());
  const std::size_t width = static_cast<std::size_t>(std::max(1, t.parallel_runs));
  const uint64_t limit_ms =
      static_cast<uint64_t>(run_time_limit(t, runner.runs_dos_engine())) * 1000u;
  std::vector<UnderWay> under_way;
  std::size_t next = 0;
  while (next < groups.size() || !under_way.empty()) {
    while (next < groups.size() && under_way.size() < width) {
      const std::size_t g = next++;
      const EngineRun run = trial_run(t, profile, groups[g], number);
      const std::string capture = folder + "/" + std::to_string(number++ - kFirstTrialRunNumber);
      RunHandle handle = 0;
      // A line too long, or an engine that cannot start, is the first encounter's to tell.
      if (run_fits(run, runner.runs_dos_engine()) && runner.start(run, capture, handle) == 0)
        under_way.push_back({handle, g, capture, monotonic_ms()});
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
      under_way.clear();
      continue;
    }
    const auto found = std::find_if(under_way.begin(), under_way.end(),
                                    [&](const UnderWay& run) { return run.handle == ended; });
    if (found == under_way.end()) continue;
    const UnderWay run = *found;
    under_way.erase(found);
    const int fd = runner.take_capture(ended);
    const ProgramEnding ending = runner.ending(ended);
    const std::vector<uint8_t>& seats = groups[run.group];
    RunReport report = read_run(t, profile, seats, run.capture, fd, ending);
    TrialResult& result = results[run.group];
    result.ended = true;
    // A robot that does not compile moves the later ones up a seat: a robot counts as shown
    // wherever its name comes.
    for (const uint8_t seat : seats)
      result.shown.push_back(
          std::any_of(report.results.begin(), report.results.end(),
                      [&](const SeatResult& r) { return shows_robot(r, t.roster[seat]); }));
    if (std::none_of(result.shown.begin(), result.shown.end(), [](bool b) { return b; }))
      result.said = std::move(report.last_lines);
  }
  return results;
}

/// The refusal's line for a robot: its name, and what the engine printed in its trial run.
std::string refused_line(const Tournament& t, int robot, const TrialResult& run) {
  std::string line = robot_file(t.roster[robot]);
  if (!run.said.empty()) {
    line += tr("\n      il motore ha scritto:");
    for (const std::string& said : run.said) line += "\n        " + said;
  }
  return line;
}

/// The refusal's lines of the robots the trial runs do not show.
std::vector<std::string> trial_refusals(Tournament& t, const ModeProfile& profile,
                                        EngineRunner& runner, const std::string& folder,
                                        const std::vector<std::vector<uint8_t>>& groups) {
  const int g = profile.group_size;
  uint64_t number = kFirstTrialRunNumber;
  const std::vector<TrialResult> first = run_groups(t, profile, runner, folder, groups, number);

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
  const std::vector<TrialResult> second = run_groups(t, profile, runner, folder, again, number);
  std::vector<std::string> refused;
  for (std::size_t k = 0; k < again.size(); ++k)
    if (second[k].ended && !second[k].shown[0])
      refused.push_back(refused_line(t, doubtful[k], second[k]));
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
                std::strerror(error));
    abort_tournament(t);
  }
  std::vector<std::string> refused;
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
  std::fputs(
      runner.runs_dos_engine()
          ? tr("Il motore DOS scrive i suoi errori sulla console di DOSBox, che VORLANE non "
               "legge: avviarlo a mano con il robot per vederli.\n")
          : tr("Il motore scrive i suoi errori, se li scrive, sul suo standard error: avviarlo "
               "a mano con il robot per vederli.\n"),
      stdout);
  std::fputs(tr("Corretti o tolti questi robot il torneo puo' partire (-n salta la prova):\n"),
             stdout);
  refuse_start(t, refused);
}
