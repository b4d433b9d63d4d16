// minimiser/program/thread_waiting.hpp — how the program's idle threads wait for work: asleep,
// unless the user chose otherwise.
#pragma once

namespace kalmort {

// The threads of the parallel loops (and of an OpenMP build of the BLAS, which shares them)
// sleep while they wait for work instead of spinning on their cores. Spinning waiters took the
// cores that the busy threads of this run and of every other program needed: on a machine
// running other work a small crystal ran a hundred times slower on every core than on one,
// while a sleeping thread wakes in microseconds, well within the work that a loop must have
// before it is shared out (shared/thread_work.hpp).
//
// The OpenMP run time reads its wait policy from the environment once, in its constructor, and
// offers no call to change it later: an entry of the environment is lent to it before the
// libraries start (shared/lent_environment.hpp). A user's OMP_WAIT_POLICY is kept, and so are a
// GOMP_SPINCOUNT (the run time's own spin count, which still rules under the passive policy) and
// OMP_NUM_THREADS.

// Before the libraries start: when ENVP (the environment as the loader holds it) has no
// OMP_WAIT_POLICY, one of its entries that no library reads while starting (a shell's
// bookkeeping, "_", OLDPWD, SHLVL, PWD, ...) is lent to OMP_WAIT_POLICY=passive. Returns whether
// the environment now says how threads wait (the user's word or the lent entry).
bool lend_wait_policy(char** envp);

// First thing in main with main's ARGV: gives the lent entries back and, unless the user chose a
// policy, sets OMP_WAIT_POLICY=passive in the environment (where a run time that reads it at its
// first call finds it). When no entry could be lent (an environment without any of those
// entries) and more than one thread may run, starts the program again in the same process, with
// the same arguments and standard input (nothing has been read or written yet), at the cost of a
// second start; where that fails the run goes on with the run time's default.
void sleep_while_waiting(char** argv);

}  // namespace kalmort
