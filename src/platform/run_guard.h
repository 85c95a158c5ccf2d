#pragma once
// The guard of the engine runs: every process of every run ends with us, however we end.
//
// Each run is a process group of its own (its leader the process we start, the group's number
// its pid), listed in memory shared with one guard process of ours made once. The guard dies
// with us by the parent-death signal and first ends every group still listed; a run's end ends
// whatever of its group outlives its leader. Where the engine runs under libfaketime, the
// semaphore and shared memory object it names after each process (/dev/shm) go with them.
#include <sys/types.h>

#include <atomic>
#include <vector>

/// Makes the guard and the list it reads, once; true when the guard is there. Made while we
/// are small it costs least: the guard holds our memory as it was then.
bool guard_engine_runs();
/// A free place in the list for a run about to start, which its leader fills with its pid
/// before the exec; nullptr when the list is full or there is no guard.
std::atomic<pid_t>* reserve_run_slot();
/// Takes a run off the list (nothing when it is not on it).
void release_run(pid_t leader);
/// Whether the pid is a listed run's leader.
bool is_listed_run(pid_t pid);
/// Whether pid was the guard, which has then ended (reaped): another is made at once, which
/// takes over the list of the runs in flight.
bool remake_guard_if(pid_t pid);
/// When the guard has ended (killed by someone), reaps it and makes another, which takes over the
/// list of the runs in flight: a wait that a child's end woke calls it.
void remake_guard_if_ended();
/// Ends every process of these groups: stopped first so that none starts another while they
/// are listed, then killed, their leaders left for the caller to reap, and once the others are
/// gone libfaketime's objects of every process of them removed, the leaders' included.
void end_run_groups(const std::vector<pid_t>& groups);
/// After a leader has been reaped: ends what is left of its group; removes libfaketime's
/// objects named after the leader when it was killed (a process that ends by itself removes
/// its own); takes the run off the list.
void end_run_after_leader(pid_t leader, bool leader_killed);
/// Removes libfaketime's objects in /dev/shm of ended processes of our user: what runs of a
/// guard killed with us left.
void remove_stale_clock_objects();
