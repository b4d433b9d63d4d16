// minimiser/program/thread_count.hpp — how many threads a run starts with when the user does not
// say: the cores that other work leaves free.
#pragma once

namespace kalmort {

// A parallel loop is as slow as its slowest thread. On a machine whose cores are all taken by
// other programs (crystals relaxed side by side, a build), each of our threads waits for a core
// at every loop and every join, a scheduler time slice each time, and a run on every core took
// twice the time of a run on one. So the default thread count is the number of cores less the
// other work that is ready to run when the run starts (the kernel's count of runnable tasks, in
// /proc/loadavg), at least one, at most the run time's own default of one thread per core.
// OMP_NUM_THREADS, when set, rules as it is.

// The thread count for LOADAVG (the text of /proc/loadavg: three load averages, then
// "runnable/total" and the last process id; the runnable count includes the calling thread),
// PROCS cores, and at most MOST threads. Text that cannot be read leaves MOST.
int threads_left_free(const char* loadavg, int procs, int most);

// First thing in main, after the wait policy: unless OMP_NUM_THREADS is set, sets the thread
// count of the run's parallel loops to the cores left free.
void choose_thread_count();

}  // namespace kalmort
