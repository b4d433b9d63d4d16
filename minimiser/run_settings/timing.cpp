// minimiser/run_settings/timing.cpp — the CPU clock and the timing block by word number.
#include "run_settings/timing.hpp"

#include "clock.hpp"

namespace kalmort {

double& TimingTable::word(int k) {
  double* words[] = {&latest, &setup, &reciprocal, &real_space, &short_range,
                     &multipole_energy, &multipole_first, &multipole_second, &other,
                     &total, &unused, &interval_start, &run_start, &table_time};
  return *words[k - 1];
}

double cputim(double /*dummy*/) { return platform::cpu_seconds(); }

}  // namespace kalmort
