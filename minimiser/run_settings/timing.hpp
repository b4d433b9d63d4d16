// minimiser/run_settings/timing.hpp — the CPU clock and the timing block that the timing table
// at STOP prints. An evaluation times its sections in its own record; the caller that owns this
// block adds those times in after the evaluation (take_evaluation_times), so that each section's
// word holds its time over every evaluation of the run.
#pragma once

namespace kalmort {

// Timing block (`rmtime`), CPU seconds.
struct TimingTable {
  double latest = 0.0;            // word 1: clock reading when the set-up time was taken
  double setup = 0.0;             // word 2: set-up time
  double reciprocal = 0.0;        // word 3: reciprocal-space part of the Ewald sum
  double real_space = 0.0;        // word 4: real-space part of the Ewald sum
  double short_range = 0.0;       // word 5: short-range potentials
  double multipole_energy = 0.0;  // word 6: higher-multipole energy
  double multipole_first = 0.0;   // word 7: higher-multipole first-derivative chain rule
  double multipole_second = 0.0;  // word 8: higher-multipole second-derivative chain rule
  double other = 0.0;             // word 9: all other program sections
  double total = 0.0;             // word 10: total run time
  double unused = 0.0;            // word 11
  double interval_start = 0.0;    // word 12: interval clock (each evaluation keeps its own)
  double run_start = 0.0;         // word 13: clock when the directive loop started
  double table_time = 0.0;        // word 14: clock when the timing table was made

  bool setup_taken = false;  // the run's first evaluation has taken the set-up time (words 1, 2)

  double& word(int k);
};

// CPU time used so far, seconds. The argument is not used.
double cputim(double dummy = 0.0);

}  // namespace kalmort
