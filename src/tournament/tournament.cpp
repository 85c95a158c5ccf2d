/*
 * Holds the constant settings of the two tournament modes, and the lenient number reader behind
 * switches such as -m and -l.
 */
#include "tournament/tournament.h"

#include <cstring>

const ModeProfile kFourRobotMode = {
    false, 4, 2, "incontri.dat", "\n\n Situazione salvata nel file  INCONTRI.DAT\n", "torneo.log",
    "Il file TORNEO.LOG non e' stato trovato\nPremere S per continuare senza il log degli incontri\n",
    17, 16};

const ModeProfile kFaceToFaceMode = {
    true, 2, 4, "f2f.dat", "\n\n Situazione salvata nel file  F2F.DAT\n", "f2f.log",
    "Il file F2F.LOG non e' stato trovato\nPremere S per continuare senza il log degli incontri\n",
    10, 17};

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
  // Stops at the first non-digit, so "M= -12abc" gives -12, and text without digits gives 0.
  // Unsigned arithmetic makes a too long number wrap instead of overflowing a signed type.
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}
