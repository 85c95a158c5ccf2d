#include "tournament/schedule.h"
#include <stdexcept>
// Stub: to be written.
void new_tournament(Tournament&, const ModeProfile&, const std::string&) { throw std::logic_error("unwritten"); }
void build_schedule(Tournament&, const ModeProfile&) { throw std::logic_error("unwritten"); }
uint32_t four_robot_encounters(int, int) { throw std::logic_error("unwritten"); }
void shuffle_schedule(Tournament&, const ModeProfile&) { throw std::logic_error("unwritten"); }
void swap_encounters(Tournament&, uint32_t, uint32_t, const ModeProfile&) { throw std::logic_error("unwritten"); }
void shuffle_seats(Tournament&, uint32_t, const ModeProfile&) { throw std::logic_error("unwritten"); }
