#pragma once
// Running outside programs: the engine without a shell, the counter through /bin/sh.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

/// Starts program with args (args[0] is its name) and returns at once: in a process group of
/// its own, standard input from /dev/null, standard output into capture (a new file), our
/// environment with each NAME=value of environment in place of ours of that name, killed
/// when we die, and none of our signal handlers, blocked signals or other open files. Returns the
/// child's pid, or minus the errno that kept it from starting (EINVAL, capture untouched, for an
/// entry of environment that is not NAME=value). With capture_fd (a capture from
/// make_capture, emptied by empty_capture since its last run), standard output goes there and
/// capture is not touched. With errors_to_capture its standard error goes there too. Every
/// process of its group ends with us too, however we end (run_guard.h).
long start_program(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::string& capture,
                   int capture_fd = -1, bool errors_to_capture = false);
/// Makes capture anew (a link of that name is replaced, not followed), open for reading and
/// appending and for use again and again: the descriptor, or -1 when that fails.
int make_capture(const std::string& capture);
/// Empties a capture from make_capture for the next run; false when that fails. Emptying a file
/// kept open costs a fraction of a new file's making: the file system writes nothing for a file
/// emptied and written again before its close.
bool empty_capture(int fd);
/// How a program ended: its exit status, or the signal that ended it.
struct ProgramEnding {
  bool signalled = false;  // a signal ended it
  int code = 0;            // its exit status, or that signal's number
};
/// Reaps one ended child without waiting: its pid; 0 when none has ended; -1 when none is left.
/// What a started program's group holds after it has ended is ended with it. With ending, sets
/// how the child reaped ended. A child of start_forked_work is never given: its end is kept for
/// forked_work_state.
long reap_ended_program(ProgramEnding* ending = nullptr);
/// A signal's name ("SIGSEGV"), or "N" for a number without one.
std::string signal_label(int signal);
/// A signal's description as the system words it ("Killed").
std::string signal_description(int signal);
/// Whether that child has ended, leaving it unreaped: as a zombie it keeps its id, and so its
/// process group's id, from being taken by another.
bool child_has_ended(long pid);
/// Waits for that child to end, again after an interruption, and reaps it: how it ended ({}
/// when it is no child of ours).
ProgramEnding reap_child(long pid);
/// TERM to the process group that leader leads, or to leader alone when it has none (yet).
void terminate_process_group(long leader);
/// KILL to the process group that leader leads, or to leader alone when it has none (yet).
void kill_process_group(long leader);
/// The path of the executable file name in the folder of this process's own program; "" when
/// there is none.
std::string program_beside_self(const std::string& name);
/// The most files this process may hold open at once: SIZE_MAX when it has no limit, 0 when
/// that cannot be told.
std::size_t open_file_limit();
/// Waits until a child may have ended or a signal has come, with Ctrl-Z acted on; with
/// timeout_ms >= 0, at most that long. Throws Interrupted, without waiting, when the signals
/// received call for a fatal stop.
void wait_for_program_or_signal(int timeout_ms = -1);
/// Kills a started program with its process group and reaps it.
void stop_program(long pid);
/// stop_program for several at once: one look for what their groups hold.
void stop_programs(const std::vector<long>& pids);
/// Starts /bin/sh -c script with words as its $0, $1 and on, returning at once: in a process
/// group of its own, its standard input and output pipes of ours (to_child the end we write,
/// from_child the end we read; neither passes to any other child), its standard error ours,
/// none of our other open files, nothing blocked and our signal handlers gone. Returns its pid,
/// or minus the errno that kept it from starting.
long start_piped_shell(const std::string& script, const std::vector<std::string>& words,
                       int& to_child, int& from_child);
/// Runs command through /bin/sh -c with the console and the terminal as the user left it, and
/// waits for it; its outcome is not looked at. It runs in a process group of its own, which has
/// the terminal meanwhile when we have it; a second signal kills that whole group and throws
/// Interrupted.
void run_shell_command(const std::string& command);
/// How a child of start_forked_work stands.
enum class ForkedWork { Running, Succeeded, Failed };
/// Runs work in a child made by fork, a copy of this process as it stands (memory is copied
/// only where one side writes it), and returns at once: the child's pid, or minus the errno
/// that kept it from starting. The child holds none of our open files but the standard
/// descriptors, which work must leave alone; ignores SIGINT, SIGTERM, SIGHUP, SIGQUIT and
/// Ctrl-Z, which are ours to act on; dies with us; names its temporaries as we do; and ends by
/// _exit, no exit handlers run and nothing of ours flushed: Succeeded when work returns true.
long start_forked_work(const std::function<bool()>& work);
/// Whether that child has ended, without waiting; once it has, it is reaped and its outcome
/// given this once (Failed for a pid that is no such child).
ForkedWork forked_work_state(long pid);
/// Waits for that child to end, signals noted meanwhile; one that calls for a fatal stop
/// stops it (Failed).
ForkedWork wait_for_forked_work(long pid);
/// Kills that child and reaps it.
void stop_forked_work(long pid);
