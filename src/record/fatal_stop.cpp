#include "record/fatal_stop.h"

#include <cstdio>

#include "platform/exit.h"

void release_for_fatal_stop(Tournament& t) {
  std::remove(kEngineCopy);
  if (t.log) {
    std::fclose(t.log);
    t.log = nullptr;
  }
}

void abort_tournament(Tournament& t) {
  release_for_fatal_stop(t);
  throw ProcessExit{255};
}
