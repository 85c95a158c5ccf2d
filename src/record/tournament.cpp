#include "record/tournament.h"

#include <cstring>

#include "platform/translation.h"

const ModeProfile kFourRobotMode = {
    .face_to_face = false,
    .group_size = 4,
    .match_digits = 2,
    .save_file = "incontri.dat",
    .save_confirmation = tr_later("\n\n Situazione salvata nel file  INCONTRI.DAT\n"),
    .log_file = "torneo.log",
    .missing_log_message = tr_later("Il file TORNEO.LOG non e' stato trovato\n"
                                    "Premere S per continuare senza il log degli incontri\n"),
    .tokens_kept = 17,
    .cursor_row = 16,
};

const ModeProfile kFaceToFaceMode = {
    .face_to_face = true,
    .group_size = 2,
    .match_digits = 4,
    .save_file = "f2f.dat",
    .save_confirmation = tr_later("\n\n Situazione salvata nel file  F2F.DAT\n"),
    .log_file = "f2f.log",
    .missing_log_message = tr_later("Il file F2F.LOG non e' stato trovato\n"
                                    "Premere S per continuare senza il log degli incontri\n"),
    .tokens_kept = 10,
    .cursor_row = 17,
};

std::string robot_file(const std::string& roster_name) {
  if (!roster_name.empty() && roster_name.back() == ' ')
    return roster_name.substr(0, roster_name.size() - 1);
  return roster_name;
}

static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int32_t option_value(const char* text) {
  const char* p = std::strchr(text, '=');
  if (!p) return 0;
  ++p;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int run_time_limit(const Tournament& t, bool dos_engine) {
  // A healthy run is bounded by the engine's cycle limit: far inside these, even on a slow
  // machine.
  if (t.run_time_limit_seconds < 0) return 0;
  if (t.run_time_limit_seconds > 0) return t.run_time_limit_seconds;
  return dos_engine ? 600 : 60;
}
