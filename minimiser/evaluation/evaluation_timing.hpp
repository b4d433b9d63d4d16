// minimiser/evaluation/evaluation_timing.hpp — the CPU time one evaluation of the lattice energy
// spends in each of its timed sections, kept in its record while it runs.
#pragma once

namespace kalmort {

// The run's timing table (run_settings/timing.hpp) prints, for each section, its time summed
// over every evaluation of the run. An evaluation times itself here and the caller that owns the
// run's table adds the times in afterwards (take_evaluation_times), so that evaluations on
// several threads never write one clock stamp or one section time between them. The set-up
// time is the time before the run's first evaluation.
struct EvaluationTiming {
  bool setup_taken = false;  // the first evaluation of a calculation: the set-up time is its start
  double setup_clock = 0.0;  // the clock reading then
  double setup = 0.0;        // from the start of the run to that reading

  bool sums_timed = false;    // the Ewald or short-range sums ran
  double reciprocal = 0.0;    // reciprocal-space part of the Ewald sum
  double real_space = 0.0;    // real-space part of the Ewald sum
  double short_range = 0.0;   // short-range potentials

  bool pair_sum_timed = false;    // the multipole pair sum ran
  double multipole_energy = 0.0;  // its energy kernels, over all threads
  double multipole_first = 0.0;   // its first-derivative chain rule
  double multipole_second = 0.0;  // its second-derivative chain rule

  double interval_start = 0.0;  // clock at the start of the current timed interval

  // The interval up to the clock reading NOW joins SECTION (one of the times above), and the
  // next interval starts there.
  void lap(double& section, double now) {
    section += now - interval_start;
    interval_start = now;
  }
};

}  // namespace kalmort
