// shared/fortio/stop.hpp — ending the program from anywhere inside it.
//
// A stop unwinds to the program's entry, which flushes every unit and exits with the status:
// 0 for the normal end of a run, 1 for every fatal stop, so a failed run never looks like a
// successful one to a script that runs thousands of them.
#pragma once

namespace fortio {

inline constexpr int kNormalEnd = 0;
inline constexpr int kFatal = 1;

struct ProgramStop {
  int status;
};

// Stops the program with an empty stop text. Never returns.
[[noreturn]] inline void stop(int status) { throw ProgramStop{status}; }

}  // namespace fortio
