#include <cstdio>

#include "platform/console.h"
#include "platform/exit.h"
#include "tournament/fatal_stop.h"
#include "tournament/startup.h"
#include "tournament/tournament.h"

// Every way out unwinds to here, so that files are closed and the terminal restored once.
int main(int argc, char** argv) {
  static Tournament tournament;
  int status = 0;
  try {
    start_up(tournament, argc, argv);
  } catch (const ProcessExit& e) {
    status = e.status;
  } catch (const Interrupted&) {
    release_for_fatal_stop(tournament);
    status = 255;
  }
  if (tournament.log) std::fclose(tournament.log);
  std::fflush(stdout);
  console_close();
  return status;
}
