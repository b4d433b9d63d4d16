// shared/clock.cpp — process CPU clock and local calendar time.
#include "clock.hpp"

#include <sys/resource.h>
#include <sys/time.h>

#include <ctime>

namespace platform {

namespace {

double process_cpu_time() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
  const double sys = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
  return user + sys;
}

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

// The lattice sums stamp the clock for every batch of site pairs. Asking the kernel for the
// process CPU time costs over a microsecond, several times the work of a small batch, so the
// kernel is asked at most once a millisecond; in between, the CPU time of this single-threaded,
// compute-bound program advances with the monotonic clock (tens of nanoseconds to read). The
// reading never goes backwards and is never more than a millisecond from the kernel's figure.
//
// The clock is the process's, as the kernel's CPU time is: it counts from the start of the
// process, and a run reads it only as differences (the time a segment took), so a second run in
// one process needs nothing reset and reads on from where the first left it.
double cpu_seconds() {
  struct Sync {
    double cpu = -1.0;  // the kernel's CPU time at the last asking (below 0: never asked)
    double wall = 0.0;  // the monotonic clock then
    double last = 0.0;  // the last reading handed out
  };
  static Sync sync;
  const double wall = monotonic_seconds();
  double now;
  if (sync.cpu < 0.0 || wall - sync.wall >= 1.0e-3) {
    sync.cpu = process_cpu_time();
    sync.wall = wall;
    now = sync.cpu;
  } else {
    now = sync.cpu + (wall - sync.wall);
  }
  if (now < sync.last) now = sync.last;
  sync.last = now;
  // The timer is single precision; keep its resolution so printed times match it.
  return static_cast<double>(static_cast<float>(now));
}

std::array<int, 8> date_and_time() {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  const std::time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          static_cast<int>(local.tm_gmtoff / 60),
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<int>(now.tv_usec / 1000)};
}

}  // namespace platform
