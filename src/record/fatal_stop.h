#pragma once
// The one fatal stop, below every subsystem: whatever meets a fatal error calls it after its
// message, and it needs nothing but the tournament record.
#include "record/tournament.h"

/// What a fatal stop leaves behind: c.exe deleted, the match log closed if open.
void release_for_fatal_stop(Tournament& t);
/// The one fatal stop after a message: release_for_fatal_stop, then exit status 255.
[[noreturn]] void abort_tournament(Tournament& t);
