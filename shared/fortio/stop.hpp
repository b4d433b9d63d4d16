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

// Whether a fatal message has reached the screen (standard output): a program whose messages
// normally go to a listing file tells the user why it stopped when nothing has. Noted in the
// run's unit table (fortio/units.hpp): a run starts with none.
void note_fatal_message_shown(bool shown = true);
bool fatal_message_was_shown();

// Stops the program with an empty stop text. Never returns.
[[noreturn]] inline void stop(int status) { throw ProgramStop{status}; }

}  // namespace fortio
