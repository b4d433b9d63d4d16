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
  // The run time's own default, one thread per core: it may have started on one thread, with
  // the count lent to the BLAS as the libraries started (shared/memory_limit.hpp).
  const int most = omp_get_num_procs();
  char text[128] = {};
  bool read = false;
  if (std::FILE* f = most > 1 ? std::fopen("/proc/loadavg", "r") : nullptr) {
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    text[n] = '\0';
    std::fclose(f);
    read = true;
  }
  // Without the file (not Linux) the run time's default.
  omp_set_num_threads(read ? threads_left_free(text, most, most) : most);
}

}  // namespace kalmort
