// preprocessor/program/vestromal_main.cpp — VESTROMAL: the run mode on standard input, the
// dialogue, the listing on fort.21, the directive and interface files for KALMORT.
#include <memory>

#include "lapack.hpp"
#include "lent_environment.hpp"
#include "memory_limit.hpp"
#include "program/startup.hpp"
#include "program/vestromal_program.hpp"

extern char** environ;

namespace {

// The BLAS starts on one thread: its thread count goes into the environment from the
// executable's pre-initialisation list, before the BLAS starts and reads it.
[[maybe_unused]] void before_the_libraries(int /*argc*/, char** /*argv*/, char** envp) {
  shared::start_blas_within_limit(envp);
}

SHARED_BEFORE_THE_LIBRARIES(before_the_libraries);

}  // namespace

int main() {
  shared::return_lent_entries(environ);
  // The preprocessor's matrices are small: BLAS threads would only wait.
  shared::lapack::no_blas_threads();
  // Under an address-space limit the BLAS's buffer is mapped before the run's tables take the room.
  if (shared::threads_for_memory_limit(1, true) == 0) return shared::refuse_for_memory_limit();
  shared::hold_blas_buffers(1);
  // Every table of the run lives in this one value.
  const auto run = std::make_unique<vestromal::VestromalProgram>();
  return vestromal::run_vestromal(*run);
}
