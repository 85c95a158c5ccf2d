#pragma once
// The two ways out of the process that unwind to main.

/// Ends the process with this status once the stack has unwound to main.
struct ProcessExit {
  int status;
};

/// A signal calls for a fatal stop: main deletes c.exe, closes the log and exits with 255.
struct Interrupted {};
