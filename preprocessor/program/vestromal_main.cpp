// preprocessor/program/vestromal_main.cpp — VESTROMAL: the run mode on standard input, the
// dialogue, the listing on fort.21, the directive and interface files for KALMORT.
#include <memory>

#include "lapack.hpp"
#include "program/startup.hpp"
#include "program/vestromal_program.hpp"

int main() {
  // The preprocessor's matrices are small: BLAS threads would only wait.
  shared::lapack::no_blas_threads();
  // Every table of the run lives in this one value.
  const auto run = std::make_unique<vestromal::VestromalProgram>();
  return vestromal::run_vestromal(*run);
}
