// shared/clock.hpp — the clocks both programs read: process CPU time for the timing table and
// the local date and time for the banners.
#pragma once

#include <array>

namespace platform {

// CPU time used by the process so far (user plus system), seconds, as a single-precision
// timer reports it, widened to double.
double cpu_seconds();

// Local date and time: year, month, day, offset from universal time in minutes, hour,
// minute, second, millisecond.
std::array<int, 8> date_and_time();

}  // namespace platform
