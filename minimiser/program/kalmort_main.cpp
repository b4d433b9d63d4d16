// minimiser/program/kalmort_main.cpp — KALMORT: reads the directive file on standard input and
// writes its report on standard output.
#include <omp.h>

#include <cstdlib>

#include "lapack.hpp"
#include "program/program_entry.hpp"

int main() {
  // The dense algebra runs on as many threads as the parallel loops (OMP_NUM_THREADS, by
  // default every core), where the BLAS can share them, or on the count OPENBLAS_NUM_THREADS
  // names.
  const char* blas = std::getenv("OPENBLAS_NUM_THREADS");
  const int named = blas != nullptr ? std::atoi(blas) : 0;
  shared::lapack::use_threads(named >= 1 ? named : omp_get_max_threads());
  return kalmort::run_kalmort();
}
