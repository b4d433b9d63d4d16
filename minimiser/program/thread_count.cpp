// minimiser/program/thread_count.cpp — the default thread count: the cores other work leaves free.
#include "program/thread_count.hpp"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kalmort {

int threads_left_free(const char* loadavg, int procs, int most) {
  most = std::max(most, 1);
  if (loadavg == nullptr) return most;
  double averages[3] = {0.0, 0.0, 0.0};
  int runnable = 0, total = 0;
  if (std::sscanf(loadavg, "%lf %lf %lf %d/%d", &averages[0], &averages[1], &averages[2], &runnable, &total) != 5 ||
      runnable < 1 || procs < 1) {
    return most;
  }
  const int others = runnable - 1;  // the calling thread is one of the runnable tasks
  return std::clamp(procs - others, 1, most);
}

void choose_thread_count() {
  if (std::getenv("OMP_NUM_THREADS") != nullptr) return;
  const int most = omp_get_max_threads();
  if (most < 2) return;
  char text[128] = {};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    text[n] = '\0';
    std::fclose(f);
  } else {
    return;  // no such file (not Linux): the run time's default
  }
  omp_set_num_threads(threads_left_free(text, omp_get_num_procs(), most));
}

}  // namespace kalmort
