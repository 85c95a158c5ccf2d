#pragma once
// The standings at past updates, as the record keeps them for the report's chart; the routines
// that fill, save and read it live in results/history.
#include <cstddef>
#include <cstdint>
#include <vector>

/// Most points the history holds; past it every other point goes.
constexpr std::size_t kHistoryCapacity = 128;

/// The standings at one update.
struct StandingsPoint {
  uint32_t done = 0;            // encounters done in the whole tournament
  std::vector<int32_t> values;  // efficiency in hundredths of a percent per robot; -1 unplayed
};

/// Points at evenly spaced standings updates: update k (from 0) is kept while k is a multiple
/// of stride, and stride doubles when the points pass kHistoryCapacity.
struct StandingsHistory {
  std::vector<StandingsPoint> points;  // oldest first
  uint64_t stride = 1;                 // updates per kept point, a power of two
  uint64_t updates = 0;                // standings updates seen since the tournament began
};
