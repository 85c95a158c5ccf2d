/*
 * Samples the robots' efficiencies at standings updates and turns the samples into save lines and
 * back. Recording keeps one update in every stride; once the points outgrow their capacity, about
 * half are dropped and the stride doubles, so memory stays bounded however long the tournament.
 * Reading works line by line on the same history: a values line adds to the last point, and a new
 * point opens only when the one before is full.
 */
#include "results/history.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "record/tournament.h"
#include "results/save_line_numbers.h"
#include "results/standings.h"

namespace {

// Bytes of a values line before its line feed: the save reader takes lines in pieces of 79.
constexpr std::size_t kHistoryLineRoom = 78;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

int32_t efficiency_hundredths(float efficiency) {
  if (efficiency < 0) return -1;
  const double hundredths = std::round(static_cast<double>(efficiency) * 100.0);
  // Converting a double outside the range of int32_t is undefined, so larger values stop at
  // INT32_MAX.
  return hundredths < INT32_MAX ? static_cast<int32_t>(hundredths) : INT32_MAX;
}

StandingsPoint standings_point(const Tournament& t, uint32_t done) {
  StandingsPoint point;
  point.done = done;
  for (int i = 0; i < t.robot_count; ++i)
    point.values.push_back(efficiency_hundredths(efficiency(t.scoreboard[i])));
  return point;
}

void record_standings(Tournament& t) {
  StandingsHistory& h = t.history;
  // Skipped updates are counted too; numbering starts at 0, so the first is kept under any stride.
  const uint64_t update = h.updates++;
  if (update % h.stride != 0) return;
  h.points.push_back(standings_point(t, t.current + t.played_before + 1));
  if (h.points.size() <= kHistoryCapacity) return;
  // Keep the points of updates that are multiples of the doubled stride: the even ones.
  std::size_t kept = 1;  // point 0 stays where it is
  // With stride 1, the points of updates 0 to 4 become 0, 2 and 4 and the stride 2: update 5 is
  // then skipped and 6 kept. kept stays below i, so no unread point is overwritten.
  for (std::size_t i = 2; i < h.points.size(); i += 2) h.points[kept++] = std::move(h.points[i]);
  h.points.resize(kept);
  h.stride *= 2;
}

std::vector<StandingsPoint> history_with_now(const Tournament& t, uint32_t done) {
  std::vector<StandingsPoint> points = t.history.points;
  if (points.empty() || points.back().done < done) points.push_back(standings_point(t, done));
  return points;
}

std::string history_save_lines(const Tournament& t) {
  const StandingsHistory& h = t.history;
  if (h.points.empty() && h.updates == 0) return {};
  std::string text = "Hs=" + std::to_string(h.stride) + ' ' + std::to_string(h.updates) + '\n';
  for (const StandingsPoint& point : h.points) {
    text += "Hp=" + std::to_string(point.done) + '\n';
    std::string line;
    for (int32_t value : point.values) {
      const std::string number = std::to_string(value);
      // The 1 is the blank. Four-digit values go 15 to a line: 7 bytes for "Hv=5000", then 14
      // times 5, make 77.
      if (!line.empty() && line.size() + 1 + number.size() > kHistoryLineRoom) {
        text += line + '\n';
        line.clear();
      }
      line += line.empty() ? "Hv=" + number : ' ' + number;
    }
    if (!line.empty()) text += line + '\n';
  }
  return text;
}

bool read_history_line(Tournament& t, const std::string& line) {
  if (line.size() < 3 || upper(line[0]) != 'H' || line[2] != '=') return false;
  StandingsHistory& h = t.history;
  const char kind = upper(line[1]);
  std::size_t i = 3;
  if (kind == 'S') {
    int64_t stride = 0, updates = 0;
    if (!take_number(line, i, stride) || !take_number(line, i, updates) || !at_end(line, i))
      return false;
    // A power of two, or thinning would no longer keep evenly spaced updates.
    if (stride < 1 || (stride & (stride - 1)) != 0 || updates < 0) return false;
    h.stride = static_cast<uint64_t>(stride);
    h.updates = static_cast<uint64_t>(updates);
    return true;
  }
  if (kind == 'P') {
    int64_t done = 0;
    if (!history_complete(t) || h.points.size() >= kHistoryCapacity) return false;
    if (!take_number(line, i, done) || done < 0 || done > UINT32_MAX || !at_end(line, i))
      return false;
    // Equal counts pass; only a step back is refused.
    if (!h.points.empty() && static_cast<uint32_t>(done) < h.points.back().done) return false;
    h.points.push_back(StandingsPoint{static_cast<uint32_t>(done), {}});
    return true;
  }
  if (kind != 'V' || h.points.empty()) return false;
  std::vector<int32_t>& values = h.points.back().values;
  // Gathered apart, so that a bad value late in the line leaves the point as it was.
  std::vector<int32_t> more;
  while (!at_end(line, i)) {
    int64_t value = 0;
    if (!take_number(line, i, value) || value < -1 || value > INT32_MAX) return false;
    more.push_back(static_cast<int32_t>(value));
  }
  // With 20 robots, a line of 15 values and one of 5 pass; one value more is refused.
  if (more.empty() || values.size() + more.size() > static_cast<std::size_t>(t.robot_count))
    return false;
  values.insert(values.end(), more.begin(), more.end());
  return true;
}

bool history_complete(const Tournament& t) {
  // Checking the last point is enough, as the reader refuses a further one until it is full.
  const std::vector<StandingsPoint>& points = t.history.points;
  return points.empty() || points.back().values.size() == static_cast<std::size_t>(t.robot_count);
}
