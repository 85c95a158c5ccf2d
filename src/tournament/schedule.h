#pragma once
// The schedule: every group of G robots the limit admits, shuffled, and the seat shuffle.
#include <cstdint>
#include <string>

#include "record/tournament.h"

/// Starts a new tournament from the command file (or shows the usage screen when it is missing).
void new_tournament(Tournament& t, const ModeProfile& profile, const std::string& command_file);
/// Generates every encounter in lexicographic order and counts them.
void build_schedule(Tournament& t, const ModeProfile& profile);
/// The four-robot count in closed form: sum over k = 1..L of (n-k)(n-k-1)(n-k-2)/6.
uint32_t four_robot_encounters(int n, int limit);
/// Forward Fisher-Yates over the encounters, each draw scaled from 0..32767.
void shuffle_schedule(Tournament& t, const ModeProfile& profile);
/// Exchanges all seat bytes of encounters i and j.
void swap_encounters(Tournament& t, uint32_t i, uint32_t j, const ModeProfile& profile);
/// Exchanges each seat of encounter k with one drawn from all G seats.
void shuffle_seats(Tournament& t, uint32_t k, const ModeProfile& profile);
