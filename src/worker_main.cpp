// vorlane-worker: runs the engine runs a VORLANE sends it (one at a time, or a DOS engine's in
// batches under DOSBox) on whatever machine it was started on (a node of a cluster, through
// srun), in the tournament's folder.
//
// Usage: vorlane-worker FOLDER PROGRAM
// VORLANE starts it itself, through the command of its -w switch; its requests and answers
// are in src/engine/worker_protocol.h.
#include <cstdio>
#include <cstring>

#include "engine/engine_worker.h"
#include "engine/worker_protocol.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/translation.h"
#include "record/tournament.h"

int main(int argc, char** argv) {
  if (!open_missing_standard_descriptors()) return 1;
  start_translation();
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf(tr("vorlane-worker (%s), protocollo %llu\n"), Tournament{}.title.c_str(),
                static_cast<unsigned long long>(kWorkerProtocol));
    return 0;
  }
  if (argc != 3) {
    std::fputs(
        tr("Uso: vorlane-worker CARTELLA PROGRAMMA\n"
           "Lo avvia VORLANE con lo switch -w: esegue il motore nella cartella del torneo.\n"),
        stderr);
    return 2;
  }
  try {
    return serve_engine_runs(argv[1], argv[2]);
  } catch (const Interrupted&) {
    return 255;  // a signal: the run under way has been stopped on the way here
  }
}
