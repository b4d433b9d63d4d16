// minimiser/program/kalmort_main.cpp — KALMORT: reads the directive file on standard input and
// writes its report on standard output.
#include <omp.h>

#include "lapack.hpp"
#include "program/program_entry.hpp"

int main() {
  // The dense algebra runs on as many threads as the parallel loops (OMP_NUM_THREADS, by
  // default every core) where the BLAS shares the program's OpenMP threads, else on one.
  shared::lapack::use_threads(omp_get_max_threads());
  return kalmort::run_kalmort();
}
