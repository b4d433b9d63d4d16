// minimiser/input/pending_actions.hpp — directive actions whose readers are not part of the
// program yet. Each is accepted and does nothing until its reader is written.
#pragma once

namespace kalmort {

// Reports that a calculation or section the run asks for is not in the program yet and stops
// with status 1: a run must never look successful when it did not do what was asked.
[[noreturn]] void not_available(const char* what);

void interf();                       // SYMM / FDAT interface file

}  // namespace kalmort
