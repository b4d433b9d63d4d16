// shared/thread_work.hpp — when a loop or a BLAS call is large enough to be worth the threads.
#pragma once

namespace shared {

// Waking the team of threads for one parallel loop costs tens of microseconds on an idle
// machine, and up to a scheduler time slice per barrier when other programs hold some of the
// cores; a small crystal's whole evaluation takes a few milliseconds. Below this many elementary
// steps (a multiply-add, an element written; about a quarter of a millisecond on one core) a
// loop runs on the calling thread alone, so that small runs cost no more on every core than on
// one. Tests lower it to zero to send their small crystals down the threaded paths.
// One threshold for the whole process, like the thread count it guards: no directive and no run
// sets it (the program only reads it), so every run in a process finds the same value; tests
// lower it for the life of one object (tests/support/all_loops_threaded.hpp) and put it back.
inline double threaded_work = 262144.0;

inline bool worth_threads(double steps) { return steps >= threaded_work; }

// How many of MOST threads a loop of STEPS elementary steps is worth: one per four thresholds'
// worth of work (about a millisecond each), at least one. A loop run many times over in a row
// (the real-space sums go through one loop per pair of species, thousands in a large molecular
// crystal) pays the waking and joining of its team every time; with passive waiting that is a
// system call per thread and per join, tens of microseconds on a virtual machine, so a thread
// that would get a quarter of a millisecond of the work costs more than it saves.
inline int threads_for(double steps, int most) {
  if (most <= 1) return 1;
  if (!(threaded_work > 0.0)) return most;
  const double share = steps / (4.0 * threaded_work);
  return share >= most ? most : share >= 1.0 ? static_cast<int>(share) : 1;
}

}  // namespace shared
