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

}  // namespace shared
