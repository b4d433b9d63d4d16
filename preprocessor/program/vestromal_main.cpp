// preprocessor/program/vestromal_main.cpp — VESTROMAL: the run mode on standard input, the
// dialogue, the listing on fort.21, the directive and interface files for KALMORT.
#include "lapack.hpp"
#include "program/startup.hpp"

int main() {
  // The preprocessor's matrices are small: BLAS threads would only wait.
  shared::lapack::no_blas_threads();
  return vestromal::run_vestromal();
}
