#include "platform/files.h"
#include "platform/translation.h"
#include "record/tournament.h"
#include "tournament/startup.h"

// Every way out unwinds to here, so that files are closed and the terminal restored once.
int main(int argc, char** argv) {
  // Before any file is opened: a closed standard descriptor must not pass to the match log.
  if (!open_missing_standard_descriptors()) return 255;
  start_translation();
  static Tournament tournament;
  return run_to_exit_status(tournament, [&] { start_up(tournament, argc, argv); });
}
