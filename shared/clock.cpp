// shared/clock.cpp — process CPU clock and local calendar time.
#include "clock.hpp"

#include <sys/resource.h>
#include <sys/time.h>

#include <ctime>

namespace platform {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double user = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6;
  const double sys = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
  // The timer is single precision; keep its resolution so printed times match it.
  return static_cast<double>(static_cast<float>(user + sys));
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
