#include "tournament/encounter_loop.h"

#include "platform/exit.h"

void run_tournament(Tournament&, const ModeProfile&, const std::string&) { throw ProcessExit{0}; }
